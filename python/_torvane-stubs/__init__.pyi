"""Type stubs of the _torvane extension module, which the package torvane re-exports."""
from torvane import CypherGenerator as CypherGenerator
from torvane import QueryInfo as QueryInfo
from torvane import Schema as Schema
from torvane import Torvane as Torvane
from torvane import ValidationDiagnostic as ValidationDiagnostic
from torvane import ValidationResult as ValidationResult
from torvane import parse_query as parse_query

__all__ = [
    "Schema",
    "Torvane",
    "ValidationResult",
    "ValidationDiagnostic",
    "CypherGenerator",
    "QueryInfo",
    "parse_query",
]

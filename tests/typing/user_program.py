"""A program as users write it, for a type checker: every line marked `# wrong:`
must be flagged with that error code, and no other line may be."""
import json
from collections.abc import Sequence

import _torvane
import torvane

# Right: the forms the module accepts, spelt as users spell them.
nodes: dict[str, list[str]] = {"Person": ["name", "age"], "Movie": ["title"]}
rels: dict[str, tuple[str, str, list[str]]] = {"ACTED_IN": ("Person", "Movie", ["role"])}
schema = torvane.Schema(nodes, rels)
loose: dict[str, Sequence[str]] = {"Person": ("name",)}
torvane.Schema(loose, {"KNOWS": ("Person", "Person", ())})
torvane.Schema({"Person": ["name"], "Movie": ("title",)}, {})
torvane.Schema(nodes={}, relationships={})
exported = schema.to_dict()
torvane.Schema.from_dict(exported)
torvane.Schema(exported["nodes"], exported["relationships"])
torvane.Schema.from_dict({"nodes": {}, "relationships": {}})
torvane.Schema.from_json(schema.to_json()).merge(schema)
endpoints = schema.rel_endpoints("ACTED_IN")
if endpoints is not None:
    source, target = endpoints
print(schema.node_labels(), schema.node_properties("Person"), schema.to_prompt())

validator = torvane.Torvane(schema)
result = validator.validate("MATCH (p:Persn) RETURN p.name")
if not result and result.fixed_query is not None:
    print(result.fixed_query.upper(), len(result))
for d in result.diagnostics:
    if d.severity == "error" and d.suggestion_replacement is not None:
        print(d.code, d.code_name, d.message, d.suggestion_replacement)
    if d.position_line is not None:
        print(d.position_line + 1)
as_dict = result.to_dict()
print(as_dict["is_valid"], as_dict["diagnostics"][0]["code"], json.dumps(as_dict))
results: list[torvane.ValidationResult] = validator.validate_batch(["RETURN 1", "RETURN 2"])
validator.validate_batch(("RETURN 1",))
info = torvane.parse_query("MATCH (a:Person) RETURN a.name")
names: list[str] = info.labels_used + info.rel_types_used + info.properties_used
generator = torvane.CypherGenerator(schema, seed=42)
torvane.CypherGenerator(schema)
torvane.CypherGenerator(schema, None)
queries: list[str] = generator.generate_batch("create", 3)
print(generator.generate("match_return"), torvane.CypherGenerator.supported_types())
same: _torvane.Schema = schema

# Wrong: each is refused at run time, or reads what is not there.
validator.validate(42)  # wrong: arg-type
torvane.Torvane("schema.json")  # wrong: arg-type
torvane.parse_query(b"MATCH (n) RETURN n")  # wrong: arg-type
torvane.CypherGenerator(schema, seed="42")  # wrong: arg-type
counts: list[int] = info.properties_used  # wrong: assignment
torvane.Schema(["Person"], {})  # wrong: arg-type
name_only: dict[str, str] = {"Person": "name"}
torvane.Schema(name_only, {})  # wrong: arg-type
torvane.Schema({"Person": [1]}, {})  # wrong: type-var
torvane.Schema({}, {"KNOWS": ["Person", "Person", []]})  # wrong: dict-item
torvane.Schema({}, {"KNOWS": ("Person", "Person")})  # wrong: dict-item
schema.merge(exported)  # wrong: arg-type
torvane.Schema.from_json(schema)  # wrong: arg-type
generator.generate_batch("create", "3")  # wrong: arg-type
validator.validate_batch([1, 2])  # wrong: list-item
validator.validate(text="RETURN 1")  # wrong: call-arg
schema.node_labels("Person")  # wrong: call-arg
result.is_valid = True  # wrong: misc
print(result.fixed_query.upper())  # wrong: union-attr
print(result.diagnostics[0].position_line + 1)  # wrong: operator
print(schema.rel_endpoints("ACTED_IN")[0])  # wrong: index
print(as_dict["is_vaild"])  # wrong: typeddict-item
print(result.diagnostics[0].severity == "Error")  # wrong: comparison-overlap
torvane.Validator(schema)  # wrong: attr-defined

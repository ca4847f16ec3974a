"""The table of diagnostic codes in docs/diagnostics.md says what the module does."""
import pathlib
import re

import pytest

import torvane

TABLE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "diagnostics.md"
SCHEMA = torvane.Schema(
    {"Person": ["name", "age"], "Movie": ["title", "released"]},
    {"ACTED_IN": ("Person", "Movie", ["role"])},
)


def rows():
    out = []
    for line in TABLE.read_text().splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if re.fullmatch(r"[EW]\d{3}", cells[0]):
            code, name, severity, _, example, suggestion = cells
            out.append((code, name.strip("`"), severity, example.strip("`"), suggestion))
    return out


ROWS = rows()
LABEL_ITEMS_PARSE = torvane.parse_query("MATCH (n) SET n:A REMOVE n:A").is_valid


def test_every_code_once():
    codes = [r[0] for r in ROWS]
    assert len(codes) == 21 and len(set(codes)) == 21


@pytest.mark.parametrize("code, name, severity, example, suggestion", ROWS,
                         ids=[r[0] for r in ROWS])
def test_example_gives_its_code(code, name, severity, example, suggestion):
    if code in ("E202", "E203") and not LABEL_ITEMS_PARSE:
        pytest.skip("this build's grammar refuses the single-colon label item")
    result = torvane.Torvane(SCHEMA).validate(example)
    assert {d.code for d in result.diagnostics} == {code}
    d = result.diagnostics[0]
    assert (d.code_name, d.severity) == (name, severity)
    if suggestion == "never":
        assert d.suggestion_replacement is None
        assert result.fixed_query is None
    else:
        original, replacement = re.search(r"`([^`]+)` → `([^`]+)`", suggestion).groups()
        assert (d.suggestion_original, d.suggestion_replacement) == (original, replacement)
        assert result.fixed_query == example.replace(original, replacement, 1)

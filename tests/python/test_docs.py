"""The docs say what the module does: the table of diagnostic codes in
docs/diagnostics.md, and the README's example and its claims about what is
checked, what is corrected and what is refused. Each example is looked up in
the docs, so a test fails when the docs change it without the test, or when
the module no longer does what the docs say."""
import contextlib
import io
import pathlib
import re
import textwrap

import pytest

import torvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "docs" / "diagnostics.md"
README = ROOT / "README.md"
SCHEMA = torvane.Schema(
    {"Person": ["name", "age"], "Movie": ["title", "released"]},
    {"ACTED_IN": ("Person", "Movie", ["role"])},
)


def prose(path):
    """The doc's text with every run of white space made one space, so that an
    example wrapped over two lines is found whole."""
    return " ".join(path.read_text().split())


def codes(query):
    return [d.code for d in torvane.Torvane(SCHEMA).validate(query).diagnostics]


def rows():
    out = []
    for line in TABLE.read_text().splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if re.fullmatch(r"[EW]\d{3}", cells[0]):
            code, name, severity, _, example, suggestion = cells
            out.append((code, name.strip("`"), severity, example.strip("`"), suggestion))
    return out


ROWS = rows()


def test_every_code_once():
    codes = [r[0] for r in ROWS]
    assert len(codes) == 21 and len(set(codes)) == 21


@pytest.mark.parametrize("code, name, severity, example, suggestion", ROWS,
                         ids=[r[0] for r in ROWS])
def test_example_gives_its_code(code, name, severity, example, suggestion):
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


def test_readme_example_prints_what_it_shows():
    text = README.read_text()
    code = re.search(r"\n(    import torvane\n.*?)\nprints\n", text, re.S).group(1)
    shown = re.search(r"\nprints\n\n(.*?)\n\n(?! {4})", text, re.S).group(1)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(textwrap.dedent(code), {})
    # The block cannot show the blank line that ends the output; the prose says it.
    assert "and a blank line last" in prose(README)
    assert out.getvalue() == textwrap.dedent(shown) + "\n\n"


# Parts of a query that are never checked, each with the same names where
# they are checked, which shows the names are really wrong.
UNCHECKED = [
    ("MATCH (n:Person) WHERE EXISTS { (n)-[:ACTD_IN]->(m:Movi {nmae: 1}) } RETURN n",
     "MATCH (n:Person)-[:ACTD_IN]->(m:Movi {nmae: 1}) RETURN n", ["E211", "E201"]),
    ("MERGE (q:Person {name: 'x'}) ON CREATE SET q.nme = 1",
     "MERGE (q:Person {name: 'x'}) SET q.nme = 1", ["E303"]),
    ("MERGE (q:Person {name: 'x'}) ON MATCH SET q:Movi",
     "MERGE (q:Person {name: 'x'}) SET q:Movi", ["E202"]),
    ("MATCH (p:Person) MATCH (q:Person {name: p.nme}) RETURN q",
     "MATCH (p:Person) MATCH (q:Person {name: 'x'}) RETURN p.nme", ["E303"]),
    ("MATCH (p:Person) CALL db.index.fulltext.queryNodes('x', p.nme) YIELD node RETURN node",
     "MATCH (p:Person) CALL db.index.fulltext.queryNodes('x', 'y') YIELD node RETURN p.nme",
     ["E303"]),
    ("CALL db.index.fulltext.queryNodes('x', q.nme)", "RETURN q.nme", ["E501"]),
]


@pytest.mark.parametrize("query, elsewhere, found", UNCHECKED, ids=range(len(UNCHECKED)))
def test_unchecked_parts_give_no_finding(query, elsewhere, found):
    assert query in prose(README)
    assert codes(query) == []
    assert codes(elsewhere) == found


# Keys with no known label or type to check them against: what each gets.
@pytest.mark.parametrize("query, found", [
    ("MATCH (n) RETURN n.nme", ["W201"]),
    ("MATCH (n:Persn) RETURN n.nme", ["E201"]),
    ("MATCH (n:Person) WITH n.name AS m RETURN m.nme", []),
    ("MATCH (n {nme: 1}) RETURN n", ["W201"]),
    ("RETURN {nme: 1}", []),
])
def test_keys_without_a_known_label_are_not_checked(query, found):
    assert query in prose(README)
    assert codes(query) == found


def test_duplicate_names_only_of_named_outputs():
    docs = prose(TABLE)
    same = "MATCH (p:Person) RETURN p.name, p.name"
    assert same in docs and codes(same) == []
    misspelt = "MATCH (p:Person) RETURN p.nme, p.nme"
    assert misspelt in docs
    result = torvane.Torvane(SCHEMA).validate(misspelt)
    assert [d.code for d in result.diagnostics] == ["E303", "E303"]
    assert result.fixed_query == same
    assert f"is corrected to `{same}`" in docs


def test_corrected_query_is_one_pass():
    first = "MATCH (p:Persn) WHERE p.nme = 'Alice' RETURN p"
    second = "MATCH (p:Person) WHERE p.nme = 'Alice' RETURN p"
    third = "MATCH (p:Person) WHERE p.name = 'Alice' RETURN p"
    assert first in (ROOT / "examples" / "queries.cypher").read_text().splitlines()
    docs = prose(README)
    assert all(q in docs for q in (first, second, third))
    validator = torvane.Torvane(SCHEMA)
    results = [validator.validate(q) for q in (first, second, third)]
    assert [[d.code for d in r.diagnostics] for r in results] == [["E201"], ["E303"], []]
    assert [r.fixed_query for r in results] == [second, third, None]


# Cypher that Neo4j accepts and the grammar refuses, with what the README
# says to write instead: the part it shows and a whole query holding it.
REFUSED = [
    ("MATCH (p:Person) WITH *, p.name AS name RETURN name",
     "WITH p, p.name AS name", "MATCH (p:Person) WITH p, p.name AS name RETURN name"),
    ("MATCH (m:Movie) RETURN *, m.title AS title",
     "RETURN m, m.title AS title", "MATCH (m:Movie) RETURN m, m.title AS title"),
    ("CALL db.labels() YIELD label WHERE label STARTS WITH 'P' RETURN label",
     "CALL db.labels() YIELD label WITH label WHERE label STARTS WITH 'P' RETURN label",
     "CALL db.labels() YIELD label WITH label WHERE label STARTS WITH 'P' RETURN label"),
    ("MATCH (p:Person) WHERE p.name IS /* c */ NULL RETURN p",
     "WHERE p.name IS NULL /* c */", "MATCH (p:Person) WHERE p.name IS NULL /* c */ RETURN p"),
]


@pytest.mark.parametrize("refused, shown, instead", REFUSED, ids=range(len(REFUSED)))
def test_refused_cypher_and_what_to_write_instead(refused, shown, instead):
    docs = prose(README)
    assert refused in docs and shown in docs
    assert codes(refused) == ["E101"]
    assert codes(instead) == []


@pytest.mark.parametrize("query, parses", [
    ("MATCH (p:Person) WITH * RETURN p", True),  # `*` alone
    ("MATCH (m:Movie) RETURN *", True),
    ("MATCH (p:Person) WHERE p.name IS NOT /* c */ NULL RETURN p", False),
    ("MATCH (p:Person) WHERE p.name /* c */ IS NULL RETURN p", True),  # before IS
])
def test_refused_cypher_edges(query, parses):
    assert (codes(query) != ["E101"]) == parses

"""The type stubs describe the module as it is: names, members, parameters."""
import ast
import inspect
import pathlib
import types

import pytest

import _torvane
import torvane

# The package's stub beside its __init__.py, and the extension's stub-only
# package beside the package: in the source tree and where a wheel put them.
PACKAGE = pathlib.Path(torvane.__file__).resolve().parent
STUB = PACKAGE / "__init__.pyi"
EXTENSION_STUB = PACKAGE.parent / "_torvane-stubs" / "__init__.pyi"


@pytest.fixture(scope="module")
def stub():
    return ast.parse(STUB.read_text())


def stub_all(tree):
    for node in tree.body:
        if isinstance(node, ast.Assign) and node.targets[0].id == "__all__":
            return ast.literal_eval(node.value)
    raise AssertionError("no __all__")


def params(fn):
    """Parameter names after the receiver (self or cls)."""
    names = [a.arg for a in fn.args.args]
    if not any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in fn.decorator_list):
        names = names[1:]
    return names


def runtime_params(obj):
    names = list(inspect.signature(obj).parameters)
    return names[1:] if names[:1] == ["$self"] or names[:1] == ["self"] else names


def public(nodes):
    """Classes and functions by name; a leading underscore marks a type of the stub alone."""
    return [n for n in nodes if not getattr(n, "name", "_").startswith("_")]


def test_names(stub):
    classes = [n.name for n in public(stub.body) if isinstance(n, ast.ClassDef)]
    functions = [n.name for n in public(stub.body) if isinstance(n, ast.FunctionDef)]
    assert stub_all(stub) == classes + functions
    # Every name the module has is in the stubs, in the same order.
    assert _torvane.__all__ == [n for n in stub_all(stub) if n in _torvane.__all__]


def test_checkers_find_the_stubs():
    # PEP 561: the marker makes the package's stub count; a lone _torvane.pyi
    # beside the extension would be ignored, a stub-only package is not.
    assert (PACKAGE / "py.typed").is_file()
    extension = ast.parse(EXTENSION_STUB.read_text())
    imported = [a.asname for n in extension.body if isinstance(n, ast.ImportFrom)
                for a in n.names]
    assert {n.module for n in extension.body if isinstance(n, ast.ImportFrom)} == {"torvane"}
    assert sorted(imported) == sorted(_torvane.__all__)
    assert stub_all(extension) == _torvane.__all__


def test_members_match_the_module(stub):
    for node in public(stub.body):
        if isinstance(node, ast.FunctionDef) and hasattr(_torvane, node.name):
            # A module function has no receiver to skip.
            names = [a.arg for a in node.args.args]
            assert names == runtime_params(getattr(_torvane, node.name)), node.name
        if not isinstance(node, ast.ClassDef) or not hasattr(_torvane, node.name):
            continue
        cls = getattr(_torvane, node.name)
        members = {f.name: f for f in node.body if isinstance(f, ast.FunctionDef)}
        new = members.pop("__new__", None)
        if new is None:
            assert cls.__text_signature__ is None, node.name
        else:
            assert params(new) == runtime_params(cls), node.name
        for slot in ("__bool__", "__len__"):
            assert (members.pop(slot, None) is not None) == (slot in vars(cls)), (cls, slot)
        runtime = {k: v for k, v in vars(cls).items() if not k.startswith("__")}
        assert sorted(members) == sorted(runtime), node.name
        for name, fn in members.items():
            value = runtime[name]
            is_property = any(isinstance(d, ast.Name) and d.id == "property"
                              for d in fn.decorator_list)
            assert is_property == isinstance(value, types.GetSetDescriptorType), (cls, name)
            is_static = any(isinstance(d, ast.Name) and d.id == "staticmethod"
                            for d in fn.decorator_list)
            assert is_static == isinstance(value, staticmethod), (cls, name)
            if not is_property:
                assert params(fn) == runtime_params(getattr(cls, name)), (cls, name)


def test_schema_dicts_are_typed_as_dict(stub):
    # Any mapping but a dict is refused, so the stubs ask for a dict.
    with pytest.raises(TypeError, match="cannot be cast as 'dict'"):
        _torvane.Schema(types.MappingProxyType({}), {})
    aliases = {n.targets[0].id: n.value for n in stub.body if isinstance(n, ast.Assign)}
    schema = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Schema")
    methods = {f.name: f for f in schema.body if isinstance(f, ast.FunctionDef)}
    for method, name in [("__new__", "nodes"), ("__new__", "relationships"), ("from_dict", "d")]:
        annotation = next(a.annotation for a in methods[method].args.args if a.arg == name)
        if isinstance(annotation, ast.Name) and annotation.id in aliases:
            annotation = aliases[annotation.id]
        # Each member of a union is a dict or a TypedDict (a dict at run time).
        while isinstance(annotation, ast.BinOp):
            assert isinstance(annotation.right, ast.Subscript), name
            assert annotation.right.value.id == "dict", name
            annotation = annotation.left
        assert isinstance(annotation, ast.Subscript) and annotation.value.id == "dict" or (
            isinstance(annotation, ast.Name) and annotation.id == "_SchemaDict"), name

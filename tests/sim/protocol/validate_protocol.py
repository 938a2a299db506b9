#!/usr/bin/env python3
"""Phone traffic validated against the protocol's JSON Schema with python3-jsonschema.

  validate_protocol.py SCHEMA TRAFFIC...    every message and reply of each traffic document
                                            ({"messages": [...], "replies": [...]}) validates
  validate_protocol.py SCHEMA --cases CASES each case of the table validates when it names no
                                            finding, and is refused when it names one

The schema itself is first checked against the draft 2020-12 metaschema. Exit status 0 when all
is as expected, 1 with every difference listed, 2 when the validator is not installed.
"""
import json
import sys

try:
    from jsonschema import Draft202012Validator
except ImportError:
    print("validate_protocol.py: python3-jsonschema is missing (scripts/install-deps.sh installs it)",
          file=sys.stderr)
    sys.exit(2)


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def short(value):
    text = json.dumps(value)
    return text if len(text) <= 60 else text[:57] + "..."


def reason(error):
    """'place: what is wrong', the place a JSON pointer into the document. Of an error with
    alternatives (anyOf), the one that got deepest into the value; where the validator's own words
    would quote a pattern or say little, what the schema says of the place."""
    deepest = error
    pending = list(error.context)
    while pending:
        candidate = pending.pop(0)
        if len(candidate.absolute_path) > len(deepest.absolute_path):
            deepest = candidate
        pending.extend(candidate.context)
    place = "/" + "/".join(str(p) for p in deepest.absolute_path)
    about = deepest.schema.get("description", "") if isinstance(deepest.schema, dict) else ""
    if deepest is error and error.context:
        return f"{place}: {short(error.instance)} fits none of the forms allowed here. {about}"
    if deepest.validator == "pattern":
        return f"{place}: {short(deepest.instance)} is not spelt as the watch reads it. {about}"
    if deepest.validator == "not":
        return f"{place}: not allowed here. {about}"
    if deepest.validator == "type":
        return f"{place}: {short(deepest.instance)} is not of type {short(deepest.validator_value)}"
    return f"{place}: {deepest.message}"


def problems(validator, document):
    found = []
    for error in validator.iter_errors(document):
        said = reason(error).rstrip()
        if said not in found:
            found.append(said)
    return found


def check_cases(validator, cases):
    out = []
    for case in cases:
        if "message" in case:
            document = {"messages": [case["message"]]}
        else:
            document = {"replies": [{"request": case["request"], "reply": case["reply"]}]}
        found = problems(validator, document)
        if case["finding"] and not found:
            out.append(f"{case['case']}: taken, but the watch finds {case['finding']}")
        elif not case["finding"] and found:
            out.append(f"{case['case']}: refused, though the watch finds nothing: {found[0]}")
    return out


def main(args):
    if len(args) < 2:
        sys.exit(__doc__)
    schema = load(args[0])
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    if args[1] == "--cases":
        out = check_cases(validator, load(args[2]))
    else:
        out = [f"{path}: {p}" for path in args[1:] for p in problems(validator, load(path))]
    for line in out:
        print(line)
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Validates a table of payloads against the sites protocol's JSON Schema.

Usage: check_schema.py CASES.json, where the file holds {"schema": ...,
"cases": [{"def": "send", "payload": ..., "valid": true, "name": ...}]}.
Prints one line for each case whose verdict is not the one expected and
exits 1 if there is any; exits 2 if the schema itself is not a valid
draft 2020-12 schema.
"""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    table = json.load(f)
schema = table["schema"]
validator_class = jsonschema.Draft202012Validator
try:
    validator_class.check_schema(schema)
except jsonschema.exceptions.SchemaError as error:
    print("the schema is not a draft 2020-12 schema:", error.message)
    sys.exit(2)

wrong = 0
for case in table["cases"]:
    # The whole document with a reference to the definition, so that the
    # definition's own references ($defs/scheduleEntry, ...) resolve.
    definition = dict(schema, **{"$ref": "#/$defs/" + case["def"]})
    errors = list(validator_class(definition).iter_errors(case["payload"]))
    if bool(errors) == case["valid"]:
        wrong += 1
        said = errors[0].message if errors else "accepted"
        print(f"{case['name']}: expected {'valid' if case['valid'] else 'refused'}, got: {said}")
sys.exit(1 if wrong else 0)

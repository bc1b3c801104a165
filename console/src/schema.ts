// The command forms come from the protocol's JSON Schema: each command's
// fields under $defs, with their types, enums, ranges, defaults and
// descriptions. The fields the console fills in itself (id, expires) and
// the text, which has its own box, are not form fields.

export interface JsonSchema {
  type?: string | string[];
  enum?: unknown[];
  minimum?: number;
  maximum?: number;
  maxLength?: number;
  minLength?: number;
  default?: unknown;
  description?: string;
  title?: string;
  properties?: Record<string, JsonSchema>;
  required?: string[];
  additionalProperties?: boolean | JsonSchema;
  items?: JsonSchema;
  maxItems?: number;
  $ref?: string;
  $defs?: Record<string, JsonSchema>;
  [key: string]: unknown;
}

export type FieldKind = "choice" | "whole" | "flag" | "words";

export interface Field {
  name: string;
  kind: FieldKind;
  choices: string[]; // choice
  minimum?: number;
  maximum?: number;
  default: unknown;
  description: string;
}

const kOwnFields = new Set(["id", "expires", "text"]);

export function commandSchema(root: JsonSchema, command: string): JsonSchema | undefined {
  return root.$defs?.[command];
}

function typesOf(schema: JsonSchema): string[] {
  return schema.type === undefined ? [] : Array.isArray(schema.type) ? schema.type : [schema.type];
}

// In the order the schema's x-order gives (the protocol's own table), the
// rest after it.
function orderedProperties(command: JsonSchema): [string, JsonSchema][] {
  const entries = Object.entries(command.properties ?? {});
  const order = Array.isArray(command["x-order"]) ? (command["x-order"] as string[]) : [];
  const rank = (name: string) => {
    const at = order.indexOf(name);
    return at < 0 ? order.length : at;
  };
  return entries.sort(([a], [b]) => rank(a) - rank(b));
}

export function formFields(command: JsonSchema): Field[] {
  const fields: Field[] = [];
  for (const [name, p] of orderedProperties(command)) {
    if (kOwnFields.has(name)) continue;
    const types = typesOf(p);
    let kind: FieldKind = "words";
    if (p.enum) kind = "choice";
    else if (types.includes("boolean")) kind = "flag";
    else if (types.includes("integer")) kind = "whole";
    fields.push({
      name,
      kind,
      choices: (p.enum ?? []).map(String),
      minimum: p.minimum,
      maximum: p.maximum,
      default: p.default,
      description: p.description ?? "",
    });
  }
  return fields;
}

// The payload from the form's values: only what differs from a default, as
// signctl writes only the options given.
export function payloadOf(
  fields: Field[],
  values: Record<string, string | boolean>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of fields) {
    const raw = values[f.name];
    if (raw === undefined || raw === "") continue;
    let value: unknown = raw;
    if (f.kind === "whole") value = Number(raw);
    if (f.kind === "flag") value = raw === true;
    if (value === f.default) continue;
    out[f.name] = value;
  }
  return out;
}

function resolve(root: JsonSchema, schema: JsonSchema): JsonSchema {
  const prefix = "#/$defs/";
  if (schema.$ref && schema.$ref.startsWith(prefix))
    return root.$defs?.[schema.$ref.slice(prefix.length)] ?? schema;
  return schema;
}

function typeMatches(value: unknown, type: string): boolean {
  switch (type) {
    case "string": return typeof value === "string";
    case "integer": return typeof value === "number" && Number.isInteger(value);
    case "number": return typeof value === "number";
    case "boolean": return typeof value === "boolean";
    case "array": return Array.isArray(value);
    case "object": return typeof value === "object" && value !== null && !Array.isArray(value);
    case "null": return value === null;
  }
  return true;
}

// The keywords the protocol's schema uses, checked before anything is
// published; the first fault, named by its place ("rows[2].text").
export function validate(root: JsonSchema, schema: JsonSchema, value: unknown, at = ""): string {
  schema = resolve(root, schema);
  const where = at || "the value";
  const types = typesOf(schema);
  if (types.length > 0 && !types.some((t) => typeMatches(value, t)))
    return `${where} is not ${types.join(" or ")}`;
  if (schema.enum && !schema.enum.some((e) => e === value))
    return `${where}: '${String(value)}' is not one of ${schema.enum.join(", ")}`;
  if (typeof value === "number") {
    if (schema.minimum !== undefined && value < schema.minimum)
      return `${where}: ${value} is below ${schema.minimum}`;
    if (schema.maximum !== undefined && value > schema.maximum)
      return `${where}: ${value} is above ${schema.maximum}`;
  }
  if (typeof value === "string") {
    const length = [...value].length;
    if (schema.maxLength !== undefined && length > schema.maxLength)
      return `${where} is longer than ${schema.maxLength} characters`;
    if (schema.minLength !== undefined && length < schema.minLength)
      return `${where} is shorter than ${schema.minLength} characters`;
  }
  if (Array.isArray(value)) {
    if (schema.maxItems !== undefined && value.length > schema.maxItems)
      return `${where} has more than ${schema.maxItems} items`;
    if (schema.items)
      for (let i = 0; i < value.length; ++i) {
        const fault = validate(root, schema.items, value[i], `${at}[${i}]`);
        if (fault) return fault;
      }
  }
  if (typeMatches(value, "object") && (schema.properties || schema.required)) {
    const object = value as Record<string, unknown>;
    for (const name of schema.required ?? [])
      if (!(name in object)) return `field '${at ? at + "." : ""}${name}' is required`;
    for (const [name, v] of Object.entries(object)) {
      const p = schema.properties?.[name];
      const place = at ? `${at}.${name}` : name;
      if (!p) {
        if (schema.additionalProperties === false) return `unknown field '${place}'`;
        continue;
      }
      const fault = validate(root, p, v, place);
      if (fault) return fault;
    }
  }
  return "";
}

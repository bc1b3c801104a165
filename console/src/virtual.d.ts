// Modules the build makes (build.mjs): the GBK table and the schema.
declare module "virtual:gbk-table" {
  export const table: string;
  export const singles: string;
}
declare module "virtual:schema" {
  const schema: unknown;
  export default schema;
}

// A few lines of DOM building, so the view reads as the page it makes.
type Attrs = Record<string, string | boolean | undefined>;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === undefined || value === false) continue;
    if (name === "class") node.className = String(value);
    else node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children) node.append(child);
  return node;
}

// Text set only when it changed: a repaint of 2,000 rows touches only
// the cells that differ.
export function setText(node: Node, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

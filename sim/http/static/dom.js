// Small helpers every view of the page uses. Texts reach the page only through textContent.

export function $(id) {
  return document.getElementById(id);
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// setText replaces a node's text only when it changed, so that an unchanged node is left alone.
export function setText(node, text) {
  const value = text === undefined || text === null ? '' : String(text);
  if (node.textContent !== value) node.textContent = value;
}

export function rgb(color) {
  if (!color) return '';
  return `rgb(${Number(color.red)}, ${Number(color.green)}, ${Number(color.blue)})`;
}

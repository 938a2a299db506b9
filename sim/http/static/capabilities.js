// What the page hides when its transport does not offer a feature: an element marked
// data-needs="phone-socket" is hidden, and a line in its place says why, in the transport's words.

// missing gives the line saying why the transport lacks the feature, or null when it offers it.
export function missing(capabilities, name) {
  const offered = capabilities ? capabilities[name] : undefined;
  if (offered === true) return null;
  if (typeof offered === 'string' && offered !== '') return offered;
  return `${name} is not offered here.`;
}

// applyCapabilities hides every element under root that needs a feature the transport lacks and
// puts the reason after it (once: applied again, it keeps one line per element).
export function applyCapabilities(root, capabilities) {
  for (const node of root.querySelectorAll('[data-needs]')) {
    const why = missing(capabilities, node.dataset.needs);
    let note = node.nextElementSibling;
    if (!note || !note.classList.contains('needs-note')) note = null;
    if (why === null) {
      if (note) note.remove();
      if (node.dataset.needsHidden === '1') {
        node.hidden = false;
        delete node.dataset.needsHidden;
      }
      continue;
    }
    if (!node.hidden) {
      node.hidden = true;
      node.dataset.needsHidden = '1';
    }
    if (!note) {
      note = document.createElement('p');
      note.className = 'needs-note';
      node.after(note);
    }
    note.dataset.needsNote = node.dataset.needs;
    if (note.textContent !== why) note.textContent = why;
  }
}

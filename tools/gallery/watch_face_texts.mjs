// The texts the simulator page's watch face shows, named by the watch's outlets: the one walk the
// overflow check and the contrast report share. Both run it in the page.

// forEachWatchText calls visit(control, name, holder) for each text the watch face shows: the
// screen title, each label, each button's title (the button is the control, its title element
// the holder; otherwise both are the control), and while an alert is open only its title, message
// and buttons; none while the page's own dictation box is open. Names are the outlets, with the
// table row a control sits in ("OrderTable row 3 DataLabel"). Runs in the page.
export function forEachWatchText(visit) {
  const face = document.getElementById('watch-screen');
  if (!face) return;
  const shown = (node) => node && !node.hidden && node.getClientRects().length > 0 &&
    getComputedStyle(node).visibility !== 'hidden';

  function objectName(node) {
    const parts = [];
    for (let at = node; at && at !== face; at = at.parentElement) {
      if (at.dataset.object !== undefined) parts.unshift(at.dataset.object);
      else if (at.dataset.row !== undefined) parts.unshift(`row ${at.dataset.row}`);
    }
    return parts.join(' ');
  }
  const each = (node, name, holder = node) => {
    if (node) visit(node, name, holder);
  };

  if (shown(document.getElementById('alert'))) {
    // The alert covers the whole face: only its own texts are seen.
    each(document.getElementById('alert-title'), 'alert title');
    each(document.getElementById('alert-message'), 'alert message');
    document.querySelectorAll('#alert-buttons button').forEach((button, index) => {
      each(button, `alert button ${index + 1}`);
    });
    return;
  }
  if (shown(document.getElementById('dictation'))) return; // the page's own box, not the watch's

  each(document.getElementById('screen-title'), 'screen title');
  for (const node of document.querySelectorAll('#screen-body [data-object]')) {
    if (node.dataset.kind === 'label') {
      each(node, objectName(node));
    } else if (node.dataset.kind === 'button') {
      const own = node.querySelector(':scope > .button-title');
      if (own) each(node, objectName(node), own);
    }
  }
}

// inPage makes check, a page function that takes forEachWatchText, an expression for
// page.evaluate: a function crosses into the page as its source, so the walk is sent with it.
export function inPage(check) {
  return `(${check})(${forEachWatchText})`;
}

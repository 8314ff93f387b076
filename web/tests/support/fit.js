// The fit check of every window's page, shared by the browser tests and `kvx fit` (which sends
// this file's text to the program's web view, so it stays one plain function without imports).
// It answers one entry per text that does not fit: a text larger than a box that clips it, an
// ellipsis that cuts it, or a text outside the window. A text inside a box that the user scrolls
// vertically may lie above or below that box, but only as far as scrolling brings it into the
// box, and the box itself must be in view; a box that does not take the mouse (the side panel
// below its top strip) cannot be scrolled, so what it hides counts as cut. Nothing may need a
// horizontal scroll.
export function fitProblems() {
  const problems = [];
  const seen = new Set();
  const slack = 1;
  const clips = (style) => style.overflowX !== 'visible' || style.overflowY !== 'visible';
  const scrollsY = (style) => style.overflowY === 'auto' || style.overflowY === 'scroll';
  const size = (rect) => `${Math.round(rect.width)}x${Math.round(rect.height)}`;
  const outside = (place, area) =>
    place.left < area.left - slack ||
    place.right > area.right + slack ||
    place.top < area.top - slack ||
    place.bottom > area.bottom + slack;
  const report = (text, rect, box) => {
    const entry = `clipped "${text.replace(/\s+/g, ' ').trim().slice(0, 80)}" ${size(rect)} in ${size(box)}`;
    if (!seen.has(entry)) {
      seen.add(entry);
      problems.push(entry);
    }
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const view = { left: 0, top: 0, right: document.documentElement.clientWidth, bottom: document.documentElement.clientHeight };
  view.width = view.right;
  view.height = view.bottom;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const owner = node.parentElement;
    if (!owner || owner.closest('svg, script, style, .visually-hidden')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rect = range.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) continue;
    const ownerStyle = getComputedStyle(owner);
    if (ownerStyle.visibility === 'hidden') continue;
    if (ownerStyle.textOverflow === 'ellipsis' && owner.scrollWidth > owner.clientWidth + slack) {
      report(node.textContent, rect, owner.getBoundingClientRect());
      continue;
    }
    // Where the text can be seen: where it is, or, inside a box the user scrolls, where scrolling
    // that box brings it (its nearest edge).
    let place = { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
    let clipped = false;
    for (let box = owner; box && box !== document.documentElement; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (!clips(style)) continue;
      const area = box.getBoundingClientRect();
      if (scrollsY(style)) {
        if (box.scrollWidth > box.clientWidth + slack) {
          report(node.textContent, rect, area);
          clipped = true;
          break;
        }
        if (style.pointerEvents !== 'none') {
          const height = Math.min(place.bottom - place.top, area.height);
          const top = Math.min(Math.max(place.top, area.top), area.bottom - height);
          place = { ...place, top, bottom: top + height };
          continue;
        }
      }
      if (outside(place, area)) {
        report(node.textContent, rect, area);
        clipped = true;
        break;
      }
    }
    if (!clipped && outside(place, view)) report(node.textContent, rect, view);
  }
  return problems;
}

// The fit check of every window's page, shared by the browser tests and `kvx fit` (which sends
// this file's text to the program's web view, so it stays one plain function without imports).
// It answers one entry per text that does not fit: a text larger than a box that clips it, an
// ellipsis that cuts it, or a text outside the window. Texts inside a box that scrolls vertically
// may lie above or below it (scrolled out of view); nothing may need a horizontal scroll.
export function fitProblems() {
  const problems = [];
  const seen = new Set();
  const slack = 1;
  const clips = (style) => style.overflowX !== 'visible' || style.overflowY !== 'visible';
  const scrollsY = (style) => style.overflowY === 'auto' || style.overflowY === 'scroll';
  const size = (rect) => `${Math.round(rect.width)}x${Math.round(rect.height)}`;
  const report = (text, rect, box) => {
    const entry = `clipped "${text.replace(/\s+/g, ' ').trim().slice(0, 80)}" ${size(rect)} in ${size(box)}`;
    if (!seen.has(entry)) {
      seen.add(entry);
      problems.push(entry);
    }
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const view = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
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
    let scrolledAway = false;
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
        scrolledAway = true;
        continue;
      }
      if (
        rect.left < area.left - slack ||
        rect.right > area.right + slack ||
        (!scrolledAway && (rect.top < area.top - slack || rect.bottom > area.bottom + slack))
      ) {
        report(node.textContent, rect, area);
        clipped = true;
        break;
      }
    }
    if (clipped) continue;
    const outside =
      rect.left < -slack ||
      rect.right > view.width + slack ||
      (!scrolledAway && (rect.top < -slack || rect.bottom > view.height + slack));
    if (outside) report(node.textContent, rect, { width: view.width, height: view.height });
  }
  return problems;
}

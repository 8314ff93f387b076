// The contrast of a page's texts against what lies behind them, as WCAG measures it, run in the
// page (one plain function, passed to page.evaluate). The overlay windows are translucent: what
// shows through is taken as black, a dark game screen. Group opacity, translucent text and
// backgrounds are composited on the way down (a gradient as the mean of its colours); a grade
// badge's letter stands on its diamond, which the badge draws as its ::before.

/**
 * The texts under `selector` whose contrast is below `minimum`: "text ratio" entries.
 * @param {{ selector: string, minimum: number }} options
 */
export function lowContrast({ selector, minimum }) {
  // Computed colours come as rgb(), rgba() or, from color-mix(), color(srgb 0..1 …).
  const parse = (value) => {
    const m = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)$/.exec(value);
    if (m) return { rgb: [+m[1], +m[2], +m[3]], alpha: m[4] === undefined ? 1 : +m[4] };
    const s = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(value);
    if (s) return { rgb: [+s[1] * 255, +s[2] * 255, +s[3] * 255], alpha: s[4] === undefined ? 1 : +s[4] };
    return null;
  };
  const over = (colour, ground) => colour.rgb.map((c, i) => colour.alpha * c + (1 - colour.alpha) * ground[i]);
  const mix = (a, b, share) => a.map((c, i) => share * c + (1 - share) * b[i]);
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (high + 0.05) / (low + 0.05);
  };
  const backgroundOf = (element) => {
    const style = getComputedStyle(element);
    // A gradient (a card, a rating badge) counts as the mean of its colours; of several layers,
    // the lowest (a card's sheen lies over its colours).
    const layers = style.backgroundImage.split(/(?=linear-gradient|radial-gradient)/);
    const stops = [...layers[layers.length - 1].matchAll(/rgba?\([^)]*\)|color\([^)]*\)/g)].map((m) => parse(m[0])).filter(Boolean);
    if (stops.length > 0) {
      const mean = (i) => stops.reduce((sum, stop) => sum + stop.rgb[i], 0) / stops.length;
      return { rgb: [mean(0), mean(1), mean(2)], alpha: stops.reduce((sum, stop) => sum + stop.alpha, 0) / stops.length };
    }
    const own = parse(style.backgroundColor);
    if (own && own.alpha > 0) return own;
    if (element.classList.contains('grade-diamond')) return parse(getComputedStyle(element, '::before').backgroundColor);
    return null;
  };
  // The text's colour and its ground, from the window down to the text's element.
  const seen = (path, text, ground) => {
    if (path.length === 0) return [over(text, ground), ground];
    const [element, ...rest] = path;
    const style = getComputedStyle(element);
    const background = backgroundOf(element);
    const inner = background ? over(background, ground) : ground;
    const [colour, behind] = seen(rest, text, inner);
    const opacity = parseFloat(style.opacity);
    return [mix(colour, ground, opacity), mix(behind, ground, opacity)];
  };
  const found = [];
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      // A control that is switched off needs no contrast (WCAG leaves inactive controls out).
      if (!node.textContent.trim() || node.parentElement.closest(':disabled')) continue;
      const path = [];
      for (let element = node.parentElement; element; element = element.parentElement) path.unshift(element);
      const [colour, behind] = seen(path, parse(getComputedStyle(node.parentElement).color), [0, 0, 0]);
      const value = ratio(colour, behind);
      if (value < minimum) found.push(`${node.textContent.trim()} ${value.toFixed(2)}`);
    }
  }
  return found;
}

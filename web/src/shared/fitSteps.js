// The small windows over the game cannot scroll: when what they hold is too much, their type and
// spacing step down, one step of the box's data-fit attribute at a time, until it fits.

/**
 * Sets `element`'s data-fit to 0, then 1, 2 … up to `steps` while `overflows()` answers true.
 * Answers the step it stopped at.
 * @param {HTMLElement} element
 * @param {number} steps
 * @param {() => boolean} overflows
 */
export function fitSteps(element, steps, overflows) {
  let step = 0;
  element.dataset.fit = '0';
  while (step < steps && overflows()) {
    step += 1;
    element.dataset.fit = String(step);
  }
  return step;
}

// Components drawn again only when a prop is no longer the same value (===). The overlay's rows
// and its set detail take objects that stay the same while their data does (shell/sameData.js),
// and handlers that stay the same from render to render, so a page report or a refresh that
// changed one set draws that set's row alone. A text that depends on the language needs the
// language among the props (`locale`), or it keeps the one it was drawn in.
import { Component } from 'preact';

/**
 * `render` as a component that is not drawn again while every prop is the one it was drawn with.
 * @template P
 * @param {(props: P) => any} render
 */
export function pure(render) {
  class Pure extends Component {
    /** @param {Record<string, unknown>} next */
    shouldComponentUpdate(next) {
      const held = /** @type {Record<string, unknown>} */ (this.props);
      for (const key in next) if (next[key] !== held[key]) return true;
      for (const key in held) if (!(key in next)) return true;
      return false;
    }

    /** @param {P} props */
    render(props) {
      return render(props);
    }
  }
  Pure.displayName = render.name;
  return Pure;
}

// Line icons drawn inline, so no symbol depends on a font. Each is a 24-unit square stroked in
// the text colour; `label` makes it an image with that name, otherwise it is decoration.

const PATHS = {
  home: 'M3 11.5 12 4l9 7.5M5.5 9.8V20h13V9.8M10 20v-5.5h4V20',
  help: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM9.3 9.2a2.8 2.8 0 0 1 5.4 1c0 1.9-2.7 2.3-2.7 4M12 17.3v.2',
  settings:
    'M12 15.2a3.2 3.2 0 1 0 0-6.4 3.2 3.2 0 0 0 0 6.4zM19.4 13.5l1.6 1.2-1.8 3.1-1.9-.7a7 7 0 0 1-2 1.2l-.3 2h-3.6l-.3-2a7 7 0 0 1-2-1.2l-1.9.7-1.8-3.1 1.6-1.2a7 7 0 0 1 0-3l-1.6-1.2 1.8-3.1 1.9.7a7 7 0 0 1 2-1.2l.3-2h3.6l.3 2a7 7 0 0 1 2 1.2l1.9-.7 1.8 3.1-1.6 1.2a7 7 0 0 1 0 3z',
  check: 'M5 12.5 10 17.5 19.5 7',
  close: 'M6 6l12 12M18 6 6 18',
  sync: 'M19.5 12a7.5 7.5 0 0 1-13 5.1M4.5 12a7.5 7.5 0 0 1 13-5.1M17.5 3v4h-4M6.5 21v-4h4',
  play: 'M8 5.5v13l10.5-6.5z',
  arrow: 'M5 12h14M13 6l6 6-6 6',
  support: 'M4 14v-2a8 8 0 0 1 16 0v2M4 14h3v5H5a1 1 0 0 1-1-1zM20 14h-3v5h2a1 1 0 0 0 1-1zM17 19a4 4 0 0 1-4 2.5h-1',
  download: 'M12 4v11M7 10.5 12 15.5l5-5M5 20h14',
  warning: 'M12 4 21 20H3zM12 10v4.5M12 17.2v.2',
  folder: 'M3.5 6.5h6l2 2h9v10.5h-17z',
  link: 'M14 5h5v5M19 5l-8 8M17 14v5H5V7h5',
  dot: '',
};

/**
 * @param {{ name: string, label?: string, class?: string }} props
 */
export function Icon({ name, label, class: className }) {
  const a11y = label ? { role: /** @type {'img'} */ ('img'), 'aria-label': label } : { 'aria-hidden': /** @type {'true'} */ ('true') };
  return (
    <svg class={`icon icon-${name}${className ? ` ${className}` : ''}`} viewBox="0 0 24 24" {...a11y}>
      {name === 'play' ? <path d={PATHS.play} class="icon-fill" /> : <path d={PATHS[name]} />}
    </svg>
  );
}

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentLocale, setCurrentLocale } from '../../src/i18n/index.js';
import { coreEvents } from '../../src/shell/coreEvents.js';
import { useCoreEvent, useSetting } from '../../src/shell/hooks.js';
import { PAD_LAYOUT, THEME, writeSetting } from '../../src/shell/settings.js';
import { Shell } from '../../src/shell/Shell.jsx';
import { installMockKvx, removeMockKvx } from '../support/mockKvx.js';
import { failingStorage } from '../support/storage.js';

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

let container;
beforeEach(() => {
  window.localStorage.clear();
  container = document.createElement('div');
  document.body.append(container);
});
afterEach(() => {
  render(null, container);
  container.remove();
  delete document.documentElement.dataset.theme;
  setCurrentLocale('en');
  vi.restoreAllMocks();
  removeMockKvx();
});

describe('Shell', () => {
  it.each([
    ['launcher', 'main.launcher'],
    ['overlay', 'section.overlay'],
    ['missing', 'aside.missing'],
    ['toast', 'section.toast'],
  ])('renders the %s root', (view, selector) => {
    act(() => render(<Shell view={view} />, container));
    expect(container.children).toHaveLength(1);
    expect(container.firstElementChild.matches(selector)).toBe(true);
  });

  it('writes the theme in force to data-theme and follows changes', () => {
    window.localStorage.setItem('kvx.theme', 'pitch');
    act(() => render(<Shell view="toast" />, container));
    expect(document.documentElement.dataset.theme).toBe('pitch');
    act(() => {
      writeSetting(THEME, 'glass');
    });
    expect(document.documentElement.dataset.theme).toBe('glass');
    act(() => {
      window.localStorage.setItem('kvx.theme', 'neon');
      window.dispatchEvent(new StorageEvent('storage', { key: 'kvx.theme', newValue: 'neon' }));
    });
    expect(document.documentElement.dataset.theme).toBe('midnight');
  });

  it('puts the stored language in force', () => {
    window.localStorage.setItem('kvx.locale', 'fr');
    act(() => render(<Shell view="launcher" />, container));
    expect(currentLocale()).toBe('fr');
    expect(document.documentElement.lang).toBe('fr');
  });
});

describe('useSetting', () => {
  function LayoutPicker({ onValue, expose }) {
    const [layout, change] = useSetting(PAD_LAYOUT);
    onValue(layout);
    expose.change = change;
    return null;
  }

  it('holds a written value in the writing view even where storage refuses it', () => {
    failingStorage({ setItem: 'QuotaExceededError' });
    const writer = {};
    const writerSees = vi.fn();
    const otherSees = vi.fn();
    act(() =>
      render(
        <>
          <LayoutPicker onValue={writerSees} expose={writer} />
          <LayoutPicker onValue={otherSees} expose={{}} />
        </>,
        container,
      ),
    );
    act(() => writer.change('xbox'));
    expect(writerSees).toHaveBeenLastCalledWith('xbox');
    expect(otherSees).toHaveBeenLastCalledWith('auto');
  });

  it('tells the other parts of the page when the value is stored', () => {
    const writer = {};
    const otherSees = vi.fn();
    act(() =>
      render(
        <>
          <LayoutPicker onValue={() => {}} expose={writer} />
          <LayoutPicker onValue={otherSees} expose={{}} />
        </>,
        container,
      ),
    );
    act(() => writer.change('playstation'));
    expect(otherSees).toHaveBeenLastCalledWith('playstation');
  });
});

describe('useCoreEvent', () => {
  it('follows the event while the view is shown and stops when it is removed', async () => {
    const mock = installMockKvx();
    const seen = vi.fn();
    function Follower({ handler }) {
      useCoreEvent(coreEvents.onToast, handler);
      return null;
    }
    act(() => render(<Follower handler={() => {}} />, container));
    await flush();
    act(() => render(<Follower handler={seen} />, container));
    mock.emit('toast', { kind: 'welcome' });
    expect(seen).toHaveBeenCalledWith({ kind: 'welcome' });
    expect(mock.listenerCount('toast')).toBe(1);
    act(() => render(null, container));
    expect(mock.listenerCount('toast')).toBe(0);
  });
});

import './styles/app.css';
import { render } from 'preact';
import { readSetting, THEME } from './shell/settings.js';
import { Shell } from './shell/Shell.jsx';
import { chooseView } from './shell/view.js';

const view = chooseView(window.location.search);
const page = document.documentElement;
// Both attributes are in place before the first paint: the style sheet keys on them.
page.dataset.view = view;
page.dataset.theme = readSetting(THEME);
render(<Shell view={view} />, document.getElementById('root'));

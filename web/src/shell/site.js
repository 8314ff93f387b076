// The product site. The core opens its pages (`open_site` with a path); the support popover's QR
// code shows the support page's address itself.
export const SITE = 'https://kestavo.app';
export const SUPPORT_PATH = '/support';
export const SUPPORT_ADDRESS = `${SITE}${SUPPORT_PATH}`;

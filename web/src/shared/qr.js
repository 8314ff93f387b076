// The support page's address as a QR code: version 5 (37 × 37 modules) with high error
// correction, so a phone reads it off a screen from a distance.
import qrcode from 'qrcode-generator';

export const QR_VERSION = 5;

/** The modules of `text` as an SVG path in module units, with the module count. */
export function qrPath(text) {
  const code = qrcode(QR_VERSION, 'H');
  code.addData(text, 'Byte');
  code.make();
  const size = code.getModuleCount();
  let path = '';
  for (let row = 0; row < size; row += 1) {
    for (let col = 0; col < size; col += 1) {
      if (code.isDark(row, col)) path += `M${col} ${row}h1v1h-1z`;
    }
  }
  return { size, path };
}

// A set's grade as a diamond in the grade's colour, with the letter (or "–" for none) at about
// half the badge's size.
import { useLayoutEffect, useRef } from 'preact/hooks';

/** @param {{ grade?: string | null, size?: number }} props */
export function GradeDiamond({ grade, size = 32 }) {
  const root = useRef(null);
  // A custom property set through the object model: the page policy refuses style attributes.
  useLayoutEffect(() => {
    root.current?.style.setProperty('--diamond', `${size}px`);
  }, [size]);
  const letter = typeof grade === 'string' && grade !== '' ? grade : null;
  return (
    <span ref={root} class={`grade-diamond${letter ? ` grade-${letter.toLowerCase()}` : ''}`}>
      <span class="grade-letter">{letter ?? '–'}</span>
    </span>
  );
}

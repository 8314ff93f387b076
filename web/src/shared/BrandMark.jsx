// The product's mark: a hexagon in the accent colour with the letter K.
export function BrandMark() {
  return (
    <svg viewBox="0 0 32 32" class="brand-mark" aria-hidden="true">
      <path d="M16 2 29 9.5v13L16 30 3 22.5v-13z" class="brand-shape" />
      <path d="M12 9v14M12 16l7-7M13.5 15l6 8" class="brand-letter" />
    </svg>
  );
}

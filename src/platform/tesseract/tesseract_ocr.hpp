// The OCR engine on Linux: Tesseract 5 with its LSTM recogniser and the English model.
//
// Debian's Tesseract runs its network through OpenMP, which on a busy machine is slower than one
// thread per engine: OMP_THREAD_LIMIT=1 must be in the environment when the library loads. The
// backend loads the library when its first engine starts, and every program that links it calls
// `ensure_openmp_single_thread` first thing in main, before any other thread runs.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/ocr_engine.hpp"

namespace kv::platform {

struct TesseractOptions {
  // The folder of eng.traineddata; empty: $TESSDATA_PREFIX, else Debian's model folder.
  std::filesystem::path model_dir;
  // false: the engine as it comes (sparse text or block layout, every other setting the
  // library's default), for comparing the tuned engine against. Tuned, a frame is read dark on
  // light (the game writes light on dark panels) and thresholded locally (Sauvola), and frames
  // under 960 pixels high are read one and a half times larger. Tuned engines also take every
  // row of text as proportional, a setting the library keeps for the whole process: tuned and
  // untuned engines may live in one process but must not read at the same time.
  bool tuned = true;
};

std::shared_ptr<OcrBackend> make_tesseract_backend(TesseractOptions options = {});

// The model folder the backend uses with these options.
std::filesystem::path tesseract_model_dir(const TesseractOptions& options);

// Sets OMP_THREAD_LIMIT=1 for the OCR library, which reads it as it loads with the first engine;
// programs this one starts get the variable as the process found it (base/environment.hpp).
// Call before any other thread runs.
void ensure_openmp_single_thread();

}  // namespace kv::platform

// An OCR backend for tests that answers from what a test page holds: a frame read gives the
// page's words (the generator's words.json); a region read gives the page's texts whose centre
// lies in the region (its regions.json), in their order, with their boxes moved into the region
// picture. Failures can be scripted; every request is recorded. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/ocr_engine.hpp"

namespace kv::fake {

struct SeenOcrRequest {
  platform::OcrLayout layout = platform::OcrLayout::sparse_text;
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> grey;
  std::optional<platform::OcrRegionOrigin> region;
  std::chrono::milliseconds time_limit{};
};

class FakeOcr : public platform::OcrBackend, public std::enable_shared_from_this<FakeOcr> {
 public:
  FakeOcr(std::vector<platform::OcrWord> frame_words, std::vector<platform::OcrWord> page_texts)
      : frame_words_(std::move(frame_words)), page_texts_(std::move(page_texts)) {}

  // words.json and (when it exists) regions.json: arrays of {"text","x","y","width","height"}.
  static std::expected<std::shared_ptr<FakeOcr>, std::string> from_files(const std::filesystem::path& words_json,
                                                                         const std::filesystem::path& regions_json);

  std::expected<std::unique_ptr<platform::OcrEngine>, std::string> create_engine() override;

  // Scripted failures: engines cannot start, or every recognition fails, with this text.
  void fail_create(std::optional<std::string> error);
  void fail_recognize(std::optional<std::string> error);

  std::size_t engines_created() const;
  std::vector<SeenOcrRequest> requests() const;

  // What an engine of this backend answers.
  std::expected<std::vector<platform::OcrWord>, std::string> answer(const platform::OcrRequest& request);

 private:
  const std::vector<platform::OcrWord> frame_words_;
  const std::vector<platform::OcrWord> page_texts_;
  mutable std::mutex mutex_;
  std::optional<std::string> create_error_;
  std::optional<std::string> recognize_error_;
  std::size_t created_ = 0;
  std::vector<SeenOcrRequest> requests_;
};

}  // namespace kv::fake

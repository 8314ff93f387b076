/*
 * Builds test OCR backends from JSON word lists and hands out engines that forward every
 * recognition to the one backend's answer. Each engine holds the backend through shared_from_this,
 * so the backend must already be owned by a shared_ptr (from_files makes it so) and stays alive as
 * long as any of its engines. answer records each request and checks the scripted failure under
 * the lock, then reads only the constant word lists.
 */
#include "platform/fake/fake_ocr.hpp"

#include "base/fs.hpp"

namespace kv::fake {

namespace {

class FakeEngine final : public platform::OcrEngine {
 public:
  explicit FakeEngine(std::shared_ptr<FakeOcr> backend) : backend_(std::move(backend)) {}
  std::expected<std::vector<platform::OcrWord>, std::string> recognize(const platform::OcrRequest& request) override {
    return backend_->answer(request);
  }

 private:
  std::shared_ptr<FakeOcr> backend_;
};

// Both a read error and a parse error come back prefixed with the path, so a test can tell which
// file failed.
std::expected<std::vector<platform::OcrWord>, std::string> read_words(const std::filesystem::path& path) {
  const auto text = read_file(path);
  if (!text) return std::unexpected(path.string() + ": " + text.error());
  auto words = json::read_text<std::vector<platform::OcrWord>>(*text);
  if (!words) return std::unexpected(path.string() + ": " + words.error());
  return words;
}

}  // namespace

std::expected<std::shared_ptr<FakeOcr>, std::string> FakeOcr::from_files(const std::filesystem::path& words_json,
                                                                         const std::filesystem::path& regions_json) {
  auto words = read_words(words_json);
  if (!words) return std::unexpected(words.error());
  std::vector<platform::OcrWord> texts;
  std::error_code ec;
  // The region list is optional: an empty path, a missing file or a failing existence check (the
  // error_code form does not throw) leaves it empty, and every region read then answers no words.
  if (!regions_json.empty() && std::filesystem::exists(regions_json, ec)) {
    auto read = read_words(regions_json);
    if (!read) return std::unexpected(read.error());
    texts = std::move(*read);
  }
  return std::make_shared<FakeOcr>(std::move(*words), std::move(texts));
}

std::expected<std::unique_ptr<platform::OcrEngine>, std::string> FakeOcr::create_engine() {
  std::lock_guard lock(mutex_);
  // A scripted failure does not count towards engines_created().
  if (create_error_) return std::unexpected(*create_error_);
  ++created_;
  return std::make_unique<FakeEngine>(shared_from_this());
}

void FakeOcr::fail_create(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  create_error_ = std::move(error);
}

void FakeOcr::fail_recognize(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  recognize_error_ = std::move(error);
}

std::size_t FakeOcr::engines_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::vector<SeenOcrRequest> FakeOcr::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::expected<std::vector<platform::OcrWord>, std::string> FakeOcr::answer(const platform::OcrRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the failure check, so failed recognitions still appear in
    // requests().
    requests_.push_back(SeenOcrRequest{request.layout, request.width, request.height,
                                       std::vector<u8>(request.grey.begin(), request.grey.end()), request.region,
                                       request.time_limit});
    if (recognize_error_) return std::unexpected(*recognize_error_);
  }
  // A frame read (no region) answers the page's words exactly as loaded.
  if (!request.region) return frame_words_;
  const auto& r = *request.region;
  const auto scale = static_cast<f32>(r.scale);
  std::vector<platform::OcrWord> out;
  for (const auto& t : page_texts_) {
    const f32 cx = t.x + t.width / 2;
    const f32 cy = t.y + t.height / 2;
    // The centre test is half-open: for a region at x 100 with width 50, centres from 100 up to
    // but not including 150 are kept.
    if (cx < static_cast<f32>(r.x) || cx >= static_cast<f32>(r.x + r.width) || cy < static_cast<f32>(r.y) ||
        cy >= static_cast<f32>(r.y + r.height))
      continue;
    // The box is shifted to the region's origin, scaled, then offset by 16: a text at x 120 in a
    // region at x 100 with scale 2 lands at (120 - 100) * 2 + 16 = 56.
    out.push_back(platform::OcrWord{t.text, (t.x - static_cast<f32>(r.x)) * scale + 16,
                                    (t.y - static_cast<f32>(r.y)) * scale + 16, t.width * scale, t.height * scale});
  }
  return out;
}

}  // namespace kv::fake

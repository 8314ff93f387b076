// Diagnostics pictures: while diagnostics mode is on, every page the tracking loop reads is kept
// as a numbered JPEG in the mode's folder (0001.jpg to 0800.jpg) with one line in reads.log
// saying what was read, from which source, and how long the page had been on screen.
//
// One writer thread encodes and writes the pictures in the order they were queued; the tracking
// loop only copies the frame. The queue holds at most four frames: a picture queued while it is
// full keeps its number and its place in reads.log, whose line then says it was not saved.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/thread.hpp"
#include "scan/frame.hpp"

namespace kv::scan {

inline constexpr std::size_t max_queued_picture_frames = 4;

// One picture to write; every member is the job's own copy.
struct PictureJob {
  std::filesystem::path folder;
  std::string name;  // "0001.jpg"
  CapturedFrame frame;  // no pixels when the queue was full
  bool dropped = false;
  std::string source;     // "running capture", "screen copy (recording)", ...
  std::string read_text;  // the read's one-line text
  u64 on_screen_ms = 0;
  u64 time = 0;  // Unix seconds when the job was made
};

// The picture as a JPEG (quality 90, 4:2:0), halved first when it is wider than 2000 pixels.
std::expected<std::vector<u8>, std::string> encode_diagnostic_jpeg(const CapturedFrame& frame);

// "{time} {name} {W}x{H} from {source} · on screen {ms} ms · {text}{ending}\n" where the ending is
// empty or " (picture not saved: {error})"; the texts are escaped so the line stays one line.
std::string reads_log_line(const PictureJob& job, const std::optional<std::string>& error);

// Writes the picture and appends its reads.log line (whatever became of the picture); answers
// the line. A reads.log that cannot be opened or written is passed over.
std::string save_diagnostic_picture(const PictureJob& job);

class DiagnosticsWriter {
 public:
  DiagnosticsWriter() = default;
  // Writes what is queued, then ends its thread.
  ~DiagnosticsWriter();
  DiagnosticsWriter(const DiagnosticsWriter&) = delete;
  DiagnosticsWriter& operator=(const DiagnosticsWriter&) = delete;

  // While the mode is on, takes the session's next picture and queues it; false when the mode is
  // off or its session has its 800 pictures. Never waits for the writer. A writer thread that
  // cannot be started is a fatal error.
  bool queue(Diagnostics& diagnostics, const CapturedFrame& frame, std::string source, std::string read_text,
             u64 on_screen_ms);

  // Tests: returns once every queued picture is written.
  void wait_idle();
  // Tests: the writer takes no further job until released.
  void hold();
  void release();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PictureJob> queue_;
  std::size_t queued_frames_ = 0;
  bool busy_ = false;
  bool held_ = false;
  bool stopping_ = false;
  Thread thread_;
};

// The program's one writer, started with its first picture.
DiagnosticsWriter& diagnostics_writer();

// Queues a picture of the frame that was read on the program's writer.
bool queue_diagnostic_picture(Diagnostics& diagnostics, const CapturedFrame& frame, std::string source,
                              std::string read_text, u64 on_screen_ms);

}  // namespace kv::scan

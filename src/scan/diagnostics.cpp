/*
 * Encodes diagnostic pictures as JPEG, writes their reads.log lines, and runs the one background
 * writer that drains a queue of PictureJobs. queue copies the frame's pixels under the mutex, up
 * to max_queued_picture_frames, and starts the thread lazily. run pops jobs in queue order and
 * drops the mutex while encoding and writing, so queueing never waits on the disk. busy_ and the
 * shared condition variable let wait_idle see completion, and held_ lets tests pause the writer.
 */
#include "scan/diagnostics.hpp"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"

namespace kv::scan {

std::expected<std::vector<u8>, std::string> encode_diagnostic_jpeg(const CapturedFrame& frame) {
  const CapturedFrame half = frame.width > 2000 ? halve_frame(frame) : CapturedFrame{};
  const CapturedFrame& f = frame.width > 2000 ? half : frame;
  // The buffer must hold 4 bytes per pixel (BGRX) and both sides must fit in 16 bits; a pitch of 0
  // below means tightly packed rows.
  if (f.pixels.size() < u64{f.width} * f.height * 4 || f.width > 0xFFFF || f.height > 0xFFFF)
    return std::unexpected("scan_failed:the picture's pixels do not match its size");
  tjhandle handle = tjInitCompress();
  if (!handle) return std::unexpected(std::string("scan_failed:") + tjGetErrorStr2(nullptr));
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, f.pixels.data(), static_cast<int>(f.width), 0, static_cast<int>(f.height),
                             TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, 0);
  std::expected<std::vector<u8>, std::string> out;
  // The JPEG buffer and the handle are released on the success and failure paths alike.
  if (rc != 0) out = std::unexpected(std::string("scan_failed:") + tjGetErrorStr2(handle));
  else out = std::vector<u8>(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

std::string reads_log_line(const PictureJob& job, const std::optional<std::string>& error) {
  std::string line = std::to_string(job.time) + " " + job.name + " " + std::to_string(job.frame.width) + "x" +
                     std::to_string(job.frame.height) + " from " + escape_control(job.source) +
                     " \u00b7 on screen " + std::to_string(job.on_screen_ms) + " ms \u00b7 " +
                     escape_control(job.read_text);
  if (error) line += " (picture not saved: " + escape_control(*error) + ")";
  return line + "\n";
}

std::string save_diagnostic_picture(const PictureJob& job) {
  std::optional<std::string> error;
  // A dropped job has no pixels but still gets its log line, saying "queue full".
  if (job.dropped) {
    error = "queue full";
  } else if (auto jpeg = encode_diagnostic_jpeg(job.frame); !jpeg) {
    error = jpeg.error();
  } else if (auto written = write_file_atomic(job.folder / job.name,
                                              std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
             !written) {
    error = written.error();
  }
  const std::string line = reads_log_line(job, error);
  // One write, so lines of several programs never interleave.
  const int fd = ::open((job.folder / "reads.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)write_all(fd, line);
    ::close(fd);
  }
  return line;
}

DiagnosticsWriter::~DiagnosticsWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    held_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DiagnosticsWriter::queue(Diagnostics& diagnostics, const CapturedFrame& frame, std::string source,
                              std::string read_text, u64 on_screen_ms) {
  if (!diagnostics.diagnostics_active().on) return false;
  auto picture = diagnostics.next_diagnostic_picture();
  if (!picture) return false;
  // The job carries only the frame's size until a free place in the queue allows copying its
  // pixels.
  PictureJob job{std::move(picture->folder), std::move(picture->name), {frame.width, frame.height, {}}, false,
                 std::move(source), std::move(read_text), on_screen_ms, now_ms() / 1000};
  {
    std::lock_guard lock(mutex_);
    // queued_frames_ counts only jobs holding pixels; a dropped job is still queued so that log
    // lines keep their numbering order.
    if (queued_frames_ >= max_queued_picture_frames) {
      job.dropped = true;
    } else {
      job.frame.pixels = frame.pixels;
      ++queued_frames_;
    }
    queue_.push_back(std::move(job));
    // Started under the lock, so concurrent callers start at most one thread.
    if (!thread_.joinable()) {
      auto started = spawn_thread("diag-pictures", [this] { run(); });
      if (!started) fatal("cannot start the diagnostics picture writer: " + started.error());
      thread_ = std::move(*started);
    }
  }
  changed_.notify_all();
  return true;
}

void DiagnosticsWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes for a job while not held, or for a stop once the queue is empty; an empty queue after
    // waking can only mean the stop.
    changed_.wait(lock, [&] { return (!queue_.empty() && !held_) || (stopping_ && queue_.empty()); });
    if (queue_.empty()) return;
    PictureJob job = std::move(queue_.front());
    queue_.pop_front();
    if (!job.dropped) --queued_frames_;
    // Set before unlocking, so wait_idle cannot return between the pop and the write.
    busy_ = true;
    lock.unlock();
    save_diagnostic_picture(job);
    lock.lock();
    busy_ = false;
    // Wakes wait_idle, which waits on the same condition variable.
    changed_.notify_all();
  }
}

void DiagnosticsWriter::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void DiagnosticsWriter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void DiagnosticsWriter::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

DiagnosticsWriter& diagnostics_writer() {
  // Never destroyed: the program ends without unwinding, and pictures queued then are lost.
  static auto* writer = new DiagnosticsWriter();
  return *writer;
}

bool queue_diagnostic_picture(Diagnostics& diagnostics, const CapturedFrame& frame, std::string source,
                              std::string read_text, u64 on_screen_ms) {
  return diagnostics_writer().queue(diagnostics, frame, std::move(source), std::move(read_text), on_screen_ms);
}

}  // namespace kv::scan

// The watch's look at a window picture: the picture halved k times (k as large as a 64x36 look
// allows), then fingerprinted. Made many times a second, so only the pixels that the
// fingerprint samples are reduced; the result is exactly that of `halve_frame` k times followed
// by `frame_fingerprint`.
#pragma once

#include <vector>

#include "platform/window_capture.hpp"
#include "scan/frame.hpp"

namespace kv::watch {

// The number of halvings for a window of this size: from 0, one more while both width >> (k + 1)
// is at least 64 and height >> (k + 1) at least 36. A size of 0 counts as 1.
u32 look_reductions(u32 width, u32 height);

// The fingerprint of the picture halved k times.
scan::Fingerprint look_fingerprint(const platform::PictureView& picture, u32 k);

// The picture as a frame of its own, alpha 255 in every pixel; its pixels take the memory of
// `buffer` when it is large enough.
scan::CapturedFrame opaque_frame(const platform::PictureView& picture, std::vector<u8> buffer = {});

}  // namespace kv::watch

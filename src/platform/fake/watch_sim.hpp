// The continuous watch run through a scenario on a test clock, with the fake capture: what the
// game session, a screen recorder and the game window do, and when a page read asks for the full
// frame. Used by `kvx watch-sim` and the watch's tests.
//
// Scenario: {"until":MS,"watch_ms":N,"continuous":B,"steps":[STEP,...]}, each step
// {"at":MS,"session":S,"recorder":B,"window":[W,H]|null,"open":"ok"|DETAIL,"frames":B,"fill":G,
// "request":true}; a step sets what it names, the rest stays (at the start: "closed", false,
// null, "ok", false, 0). A window that appears after none is a new window; a size given while
// one is shown resizes it. Frames come on the 10 ms marks of the clock: an opened session's first
// frame at the next mark, and with frames on a new frame of grey G at every mark. The watch runs
// while the clock is below `until` (at most one hour); steps come in order of time.
//
// Lines, in the order things happen: {"at":MS,"open":"ok"|ERROR}, {"at":MS,"log":TEXT},
// {"at":MS,"look":G} (the look's first cell), {"at":MS,"slot":"empty"} (a look was dropped),
// {"at":MS,"sleep":MS}, {"at":MS,"answer":"frame WxH G"|ERROR|null} (G: the first pixel's grey;
// null: no answer within 400 ms, a later request took the place, or nothing was watched).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fake {

std::expected<std::vector<std::string>, std::string> run_watch_scenario(std::string_view scenario_json);

}  // namespace kv::fake

#pragma once

// Where a sendout stands: it runs until the source is read to its end or the
// user stops it; both are looked at only at the top of the next pass.
enum class SendoutState { Running, Exhausted, Stopped };

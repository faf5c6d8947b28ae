// Reaching the preview window while Preview runs its own event loop.
#pragma once

#include <functional>
#include <vector>

class TQRStandardPreview;

// Runs `action` once a preview window that has not been handed out before is
// open (and, when `finished`, has made all its pages). Fails the test and
// closes the open previews when none comes within 20 seconds.
void OnPreviewReady(std::function<void(TQRStandardPreview*)> action, bool finished = true);

// Preview windows that are open and not closed.
std::vector<TQRStandardPreview*> OpenPreviews();

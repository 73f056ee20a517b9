#pragma once

// Every Swedish/English pair the window shows, keyed by place. Swedish first.
// The window picks one of the two through MainWindow::localized at the moment
// the text is set.
struct TextPair
{
    const char* sv;
    const char* en;
};

namespace Texts {

// --- shell: sign-in page, rail, sidebar, empty state ------------------------

// --- sign-in flow -------------------------------------------------------------

// --- chat: conversation list, chat view, sending, search ---------------------

} // namespace Texts

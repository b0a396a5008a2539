#pragma once

#include <QString>

#include <functional>

// What a sendout needs from the window it runs under. The run may go on a
// thread of its own: then these calls come from that thread, and each is
// for the implementation to carry to the window's thread.
class SendoutUi {
public:
    virtual ~SendoutUi() = default;

    // The text of the busy window.
    virtual void setCaption(const QString& text) = 0;
    // Lets pending window events run (repaint, ESC).
    virtual void processEvents() = 0;
    virtual bool escPressed() const = 0;
    virtual void clearEsc() = 0;
    // "Are you sure that you want to stop the sendout?"; true for Yes.
    virtual bool askStop() = 0;

    enum class ContinueAnswer { Continue, StartAgain, Cancel };
    // An earlier sendout of the same source and draft did not finish: Yes
    // continues it, No starts again from the first row, Cancel runs nothing.
    virtual ContinueAnswer askContinue() = 0;
    // A failure or a pause, with OK; returns when closed.
    virtual void critical(const QString& text) = 0;
    // The success message, with OK.
    virtual void information(const QString& text) = 0;
    // The run completed: the window shows it is done.
    virtual void completed() = 0;
    // How far the run is through its source, from 0 to 1, and the time left
    // as a text (empty while it cannot be told yet). Only called for a
    // source that knows its size.
    virtual void setProgress(double /*fraction*/, const QString& /*timeLeft*/) {}
    // Runs work where the mail application's objects live, and returns when
    // it is done; by default right here, on the run's own thread.
    virtual void withMailApplication(const std::function<void()>& work) { work(); }
};

#pragma once

#include <QString>

#include <optional>

class QWidget;

// What a help call names: "file::/topic>window". The window part is optional.
struct HelpTopic {
    QString file;
    QString topic;
    QString window;
};

// Splits a help call's text; nothing when it names no file.
std::optional<HelpTopic> ParseHelpTopic(const QString& text);

// Opens the topic in the help window of that name (one window per name, made
// on first use and reused after). A missing file or topic shows the window's
// own "not found" page; the caller is never told.
void HtmlHelp(QWidget* caller, const QString& text);

// Closes and deletes every help window (at program end).
void CloseHelpWindows();

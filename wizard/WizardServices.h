#pragma once

#include "letter/TrialSendout.h"
#include "source/DataAccess.h"

#include <QString>

#include <memory>

class MailboxMeasures;
namespace outlook {
class Application;
}

// What the wizard works with from outside, handed in by the program start.
struct WizardServices {
    // The mail application, kept for the whole run.
    std::shared_ptr<outlook::Application> outlook;
    // How the mailbox is measured for the start-up check, the note on the
    // last page and the sendout's guard; the wizard refuses to load without.
    const MailboxMeasures* measures = nullptr;
    // Full path of the help file beside the program.
    QString helpFile;
    // Availability of the data-access component and the connection-string
    // builder, as the start-up scan found them.
    bool hasADO = false;
    bool hasDataLinks = false;
    // Make a new connection for each database preview, sendout and check of
    // all rows, and a new builder for each click on the build button; empty,
    // or giving null, when the component is missing.
    ado::ConnectionMaker makeConnection;
    ado::DataLinksMaker makeDataLinks;
    // Where the trial draws its row from.
    TrialSendout::UniformDraw draw = TrialSendout::SystemDraw;
};

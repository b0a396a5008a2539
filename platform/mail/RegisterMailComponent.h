#pragma once

#include "platform/mail/delivery/DeliveryWorker.h"

// How the mail component delivers. The defaults are the program's own: SMTP
// through the account of the mail profile, with RetrySchedule's delays.
struct MailComponentOptions {
    // Makes the transport for an account; default: SmtpTransport.
    DeliveryWorker::TransportMaker makeTransport;
    DeliveryWorker::RetryDelay retryDelay;
    // False: Send only queues; nothing leaves the Outbox.
    bool deliver = true;
};

// Registers the mail component under "Outlook.Application". Each creation
// finds the mailbox through the mail profile (writing a default profile and
// creating the mailbox on first use), opens it and starts delivery. When the
// profile or the mailbox cannot be used it throws ComponentUnavailable with
// the reason, which CreateObject hands on. While one application object
// lives, further creations share its mailbox and its delivery.
void RegisterMailComponent(MailComponentOptions options = {});

#include "mailbox/MailboxMeasures.h"

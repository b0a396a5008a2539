#include "mail/Outlook.h"

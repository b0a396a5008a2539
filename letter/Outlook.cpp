#include "letter/Outlook.h"

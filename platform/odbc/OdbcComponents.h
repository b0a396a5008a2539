#pragma once

// Registers "ADODB.Connection" and "DataLinks" with the component factory.
void RegisterOdbcComponents();

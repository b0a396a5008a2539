#pragma once

// Registers "Scripting.FileSystemObject" (FileSystemObject) with CreateObject.
void RegisterFileSystemComponent();

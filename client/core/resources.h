// The Designer forms and the application icon live in the client library
// as Qt resources under ":/ui/". A resource in a static library is only
// registered once its initialiser has run, so the program and every test
// that loads a form call this first.
#pragma once

// Registers ":/ui/"; safe to call any number of times.
void initFormResources();

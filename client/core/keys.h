// Names of the settings in the "Preferences" file and of the skin colours,
// with their numeric ids. Plain character arrays, so they are usable from
// any static initialiser without an order problem.
#pragma once

namespace keys {

constexpr char SOUND_GAME_HOSTED[] = "SOUND_GAME_HOSTED";
constexpr char SOUND_HIGHLIGHT_ONLINE[] = "SOUND_HIGHLIGHT_ONLINE";
constexpr char SOUND_HIGHLIGHT_AWAY[] = "SOUND_HIGHLIGHT_AWAY";
constexpr char WC3_LOCATION[] = "WC3_LOCATION";
constexpr char BUDDYSTATE_ONLINE[] = "BUDDYSTATE_ONLINE";
constexpr char BUDDYSTATE_OFFLINE[] = "BUDDYSTATE_OFFLINE";
constexpr char BUDDYSTATE_AWAY[] = "BUDDYSTATE_AWAY";
constexpr char BUDDYSTATE_INGAME[] = "BUDDYSTATE_INGAME";
constexpr char SIGN_MODE[] = "SIGN_MODE";
constexpr char CHANNELS_JOINALL[] = "CHANNELS_JOINALL";
constexpr char CHANNELS_JOINCUSTOM[] = "CHANNELS_JOINCUSTOM";
constexpr char TIMESTAMP_CUSTOM_E[] = "TIMESTAMP_CUSTOM_E";
constexpr char TIMESTAMP_GAMES[] = "TIMESTAMP_GAMES";
constexpr char TIMESTAMP_CHANNELS[] = "TIMESTAMP_CHANNELS";
constexpr char TIMESTAMP_MESSAGES[] = "TIMESTAMP_MESSAGES";
constexpr char CLIENT_LANGUAGE[] = "CLIENT_LANGUAGE";
constexpr char WC3_LAUNCHOPTIONS[] = "WC3_LAUNCHOPTIONS";
constexpr char USER[] = "USER";
constexpr char PASS[] = "PASS";
constexpr char CLIENT_MAXIMIZED[] = "CLIENT_MAXIMIZED";
constexpr char CLIENT_MINIMIZE[] = "CLIENT_MINIMIZE";
constexpr char SOUND_GAME_STARTS[] = "SOUND_GAME_STARTS";
constexpr char SOUND_LOGIN[] = "SOUND_LOGIN";
constexpr char SOUND_SHUTDOWN[] = "SOUND_SHUTDOWN";
constexpr char CLIENT_SKIN[] = "CLIENT_SKIN";
constexpr char CLIENT_EXIT[] = "CLIENT_EXIT";
constexpr char CLIENT_LOG[] = "CLIENT_LOG";
constexpr char SOUND_HIGHLIGHT_INGAME[] = "SOUND_HIGHLIGHT_INGAME";
constexpr char HIGHLIGHT_ALIASES[] = "HIGHLIGHT_ALIASES";
// Read only by start-up, from the program folder's file; the store never
// writes it.
constexpr char WINDOW_TYPE[] = "WINDOW_TYPE";

// Skin colours (colors.ini), never written to "Preferences".
constexpr char COLOR_CHAT_JOINED[] = "COLOR_CHAT_JOINED";
constexpr char COLOR_CHAT_LEFT[] = "COLOR_CHAT_LEFT";
constexpr char COLOR_CHAT_USER[] = "COLOR_CHAT_USER";
constexpr char COLOR_CHAT_MESSAGE[] = "COLOR_CHAT_MESSAGE";
constexpr char COLOR_CHAT_CLAN_TAG[] = "COLOR_CHAT_CLAN_TAG";
constexpr char COLOR_HELP[] = "COLOR_HELP";
constexpr char COLOR_FRIENDSLIST[] = "COLOR_FRIENDSLIST";

// The skin's two palette colours, referenced from colours as %0 and %1.
constexpr char X0[] = "X0";
constexpr char X1[] = "X1";

// The key of a setting or colour id; nullptr for an id that does not exist.
const char *keyOf(int id);

} // namespace keys

// Numeric ids of the settings store. 21 and 27 are not used.
namespace setting {
enum : int {
    SOUND_GAME_HOSTED = 0,
    SOUND_HIGHLIGHT_ONLINE = 1,
    SOUND_HIGHLIGHT_AWAY = 2,
    WC3_LOCATION = 3,
    BUDDYSTATE_ONLINE = 4,
    BUDDYSTATE_OFFLINE = 5,
    BUDDYSTATE_AWAY = 6,
    BUDDYSTATE_INGAME = 7,
    SIGN_MODE = 8,
    CHANNELS_JOINALL = 9,
    CHANNELS_JOINCUSTOM = 10,
    TIMESTAMP_CUSTOM_E = 11,
    TIMESTAMP_GAMES = 12,
    TIMESTAMP_CHANNELS = 13,
    TIMESTAMP_MESSAGES = 14,
    CLIENT_LANGUAGE = 15,
    WC3_LAUNCHOPTIONS = 16,
    USER = 17,
    PASS = 18,
    CLIENT_MAXIMIZED = 19,
    CLIENT_MINIMIZE = 20,
    SOUND_GAME_STARTS = 22,
    SOUND_LOGIN = 23,
    SOUND_SHUTDOWN = 24,
    CLIENT_SKIN = 25,
    CLIENT_EXIT = 26,
    CLIENT_LOG = 28,
    SOUND_HIGHLIGHT_INGAME = 29,
    HIGHLIGHT_ALIASES = 30,
    COLOR_CHAT_JOINED = 101,
    COLOR_CHAT_LEFT = 102,
    COLOR_CHAT_USER = 103,
    COLOR_CHAT_MESSAGE = 104,
    COLOR_CHAT_CLAN_TAG = 105,
    COLOR_HELP = 106,
    COLOR_FRIENDSLIST = 107,
};
} // namespace setting

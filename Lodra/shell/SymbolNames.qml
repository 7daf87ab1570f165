pragma Singleton
import QtQuick

// The one table from the symbol names the screens use to glyphs of the
// Material Icons font (Debian's fonts-material-design-icons-iconfont), which
// draws a glyph for its ligature name.
QtObject {
    readonly property var table: ({
        "checkmark": "check",
        "checkmark.circle.fill": "check_circle",
        "chevron.down": "expand_more",
        "chevron.up": "expand_less",
        "chevron.left": "chevron_left",
        "chevron.right": "chevron_right",
        "xmark": "close",
        "xmark.circle.fill": "cancel",
        "mic": "mic_none",
        "mic.fill": "mic",
        "mic.slash": "mic_off",
        "waveform": "graphic_eq",
        "doc": "insert_drive_file",
        "doc.text": "description",
        "doc.on.doc": "content_copy",
        "folder": "folder_open",
        "gearshape": "settings",
        "clock": "schedule",
        "clock.arrow.circlepath": "history",
        "trash": "delete_outline",
        "square.and.arrow.up": "ios_share",
        "square.and.arrow.down": "file_download",
        "arrow.down.circle": "download",
        "arrow.clockwise": "refresh",
        "arrow.up.right.square": "open_in_new",
        "arrow.up.right": "north_east",
        "doc.badge.ellipsis": "pending_actions",
        "play.fill": "play_arrow",
        "pause.fill": "pause",
        "stop.fill": "stop",
        "record.circle": "fiber_manual_record",
        "magnifyingglass": "search",
        "keyboard": "keyboard",
        "command": "keyboard_command_key",
        "person": "person_outline",
        "person.2": "people_outline",
        "person.crop.circle": "account_circle",
        "sparkles": "auto_awesome",
        "plus": "add",
        "ellipsis": "more_horiz",
        "calendar": "calendar_today",
        "list.bullet": "list",
        "speaker.wave.2": "volume_up",
        "exclamationmark.triangle": "warning_amber",
        "info.circle": "info",
        "questionmark.circle": "help_outline",
        "globe": "language",
        "lock": "lock_outline",
        "bolt": "bolt",
        "cpu": "memory",
        "internaldrive": "storage",
        "music.note": "music_note",
        "film": "movie",
        "tray.and.arrow.down": "move_to_inbox",
        "rectangle.portrait.and.arrow.right": "logout",
        "text.quote": "format_quote",
        "textformat": "text_fields",
        "hand.raised": "back_hand",
        "bell": "notifications_none",
        "house": "home"
    })

    function glyph(name) {
        return table[name] !== undefined ? table[name] : "help_outline";
    }
}

#pragma once
// Which font files Qt sees. Icon font packages (the Material icons among
// them) ship WOFF and WOFF2 copies of their face beside its TrueType file,
// and Qt keeps whichever file of a face fontconfig lists last: here the
// WOFF2 one, which FreeType decompresses every time it opens it (about
// 8 ms of the first frame for the icons alone, against 0.2 ms for the
// TrueType file). This process leaves the web formats out.
namespace lodra {

// Makes fontconfig's current configuration the desktop's own with WOFF and
// WOFF2 files rejected. Before the application object: Qt reads the font
// list once, on first use. Returns false when fontconfig could not be set
// up that way (Qt then sets it up as usual).
bool leaveOutWebFonts();

} // namespace lodra

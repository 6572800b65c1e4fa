#pragma once
// The look every window of the wizard shares (the form, its balloon and the
// agreement window): the face of their texts.

// The face of every text the wizard draws; MakeFont (Q3.Dpi) sizes it.
inline constexpr wchar_t CWizardFontFace[] = L"Tahoma";

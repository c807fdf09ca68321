'use strict';
// The editor surface: selection, typography and the suggestion list.

const SYSTEM_FONT_FAMILIES = Object.freeze(['system-ui', 'Arial', 'Georgia', 'Times New Roman', 'Courier New']);
const WEB_FONT_FAMILIES = Object.freeze([
  'Borel', 'Carter One', 'Caveat', 'Charm', 'Cormorant SC', 'Courier Prime', 'Google Sans Flex',
  'Google Sans', 'Great Vibes', 'Inter', 'Lato', 'Lexend Giga', 'Liu Jian Mao Cao', 'Lobster Two',
  'Merriweather', 'Montserrat', 'Open Sans', 'Orelega One', 'Playfair Display', 'Poppins',
  'Red Hat Text', 'Roboto Slab', 'Roboto', 'Ruwudu', 'Satisfy', 'Shadows Into Light', 'Spectral',
  'Vollkorn SC', 'Zen Antique Soft', 'Zeyada'
]);
const EDITOR_FONT_FAMILIES = Object.freeze([...SYSTEM_FONT_FAMILIES, ...WEB_FONT_FAMILIES]);
const EDITOR_FONT_SIZES = Object.freeze(['12px', '14px', '16px', '18px', '20px', '24px', '28px', '32px']);

function normalizeTypographySettings(settings = {}) {
  const stored = isPlainRecord(settings) ? settings : {};
  return {
    ...DEFAULT_TYPOGRAPHY,
    bodyFont: EDITOR_FONT_FAMILIES.includes(stored.bodyFont) ? stored.bodyFont : DEFAULT_TYPOGRAPHY.bodyFont,
    bodySize: EDITOR_FONT_SIZES.includes(stored.bodySize) ? stored.bodySize : DEFAULT_TYPOGRAPHY.bodySize
  };
}

// Gives the title field the default title typography and both editor bodies
// the body font and size, and sets the toolbar's font lists to match.
function applyTypographySettings() {
  const title = document.getElementById('primary-title-input');
  if (title) {
    Object.assign(title.style, {
      fontFamily: `'${DEFAULT_TYPOGRAPHY.titleFont}', serif`,
      fontSize: DEFAULT_TYPOGRAPHY.titleSize,
      fontWeight: DEFAULT_TYPOGRAPHY.titleWeight,
      fontStyle: '',
      textDecoration: '',
      textAlign: '',
      lineHeight: '1.25'
    });
  }
  for (const id of ['primary-editor', 'secondary-editor']) {
    const body = document.getElementById(id);
    if (!body) continue;
    Object.assign(body.style, {
      fontFamily: `'${typographySettings.bodyFont}', sans-serif`,
      fontSize: typographySettings.bodySize,
      fontWeight: '',
      fontStyle: '',
      textDecoration: '',
      textAlign: '',
      lineHeight: ''
    });
  }
  for (const [id, value] of [['toolbar-font-family', typographySettings.bodyFont], ['toolbar-font-size', typographySettings.bodySize]]) {
    const select = document.getElementById(id);
    if (!select) continue;
    select.value = value;
    refreshCustomSelect(select);
  }
}

// Makes the item the selected one.
function selectItem(id) {
  activeItemId = id;
}

// Keeps the toolbar in step with the selection in the primary editor; with
// no editor toolbar on the page there is nothing to follow.
function handlePrimaryEditorSelectionChange() {}

function closeCharacterMention() {
  const overlay = document.getElementById('character-mention-overlay');
  if (overlay) overlay.classList.add('hidden');
}

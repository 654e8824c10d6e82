// The panel's page, its script and its style, made from panel/page/ into
// the program at build time: the panel needs nothing from elsewhere.
#ifndef ZOR3DOF_PANEL_PAGE_H
#define ZOR3DOF_PANEL_PAGE_H

extern const char kPanelPageHtml[];
extern const char kPanelPageScript[];
extern const char kPanelPageStyle[];

#endif

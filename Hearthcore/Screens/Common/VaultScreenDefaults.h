// The starting values of the vault screens built on the item form (search bar, sync bar, suggestions, the
// item detail pane), in one place for the screens that take them.
#pragma once

namespace hearthcore::screens::defaults {

namespace searchBar {
inline constexpr const char *kLastSearchTerm = "";
inline constexpr const char *kVaultItemControllerIdentifier = "VaultItemController";
}  // namespace searchBar

namespace syncBar {
inline constexpr const char *kLastSyncImageName = "sync-up-to-date";
// Shown through localized() until the first status arrives.
inline constexpr const char *kLastSyncStatusKey = "Up to date";
}  // namespace syncBar

namespace autoComplete {
inline constexpr int kMaxSuggestions = 5;
inline constexpr const char *kTableCellViewIdentifier = "vaultItemTableCellView";
}  // namespace autoComplete

namespace itemDetail {
inline constexpr double kExtensionBottomPadding = 50;
inline constexpr double kRegularFieldWidth = 330;
inline constexpr double kShortFieldWidth = 206;
inline constexpr const char *kAutocompletePopoverName = "AutoCompletePopover";
}  // namespace itemDetail

}  // namespace hearthcore::screens::defaults

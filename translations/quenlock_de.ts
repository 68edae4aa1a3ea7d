<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Quenlock</name>
    <message>
        <source>%1 (in your vault)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 hr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items are already in your vault and are not ticked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 items were imported; they are no longer ticked. %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of 100</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 sec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 item is already in your vault and is not ticked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Tips for a strong master password&lt;/b&gt;&lt;br&gt;• Make it long: a few random words, or 12 characters or more&lt;br&gt;• Mix in numbers, symbols and capitals&lt;br&gt;• Use it for Quenlock only, never for another site</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Tips for a strong master password&lt;/b&gt;&lt;br&gt;• Make it long: a few random words, or 12 characters or more&lt;br&gt;• Mix in numbers, symbols and capitals&lt;br&gt;• Use it for Quenlock only, never for another site&lt;br&gt;• Keep it somewhere safe: it is the key to everything in your vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A few minutes ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A phone or tablet (scan a QR code)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A phone or tablet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Achievement progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Achievement unlocked!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Achievements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a New Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add this computer to your account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add without camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Almost There</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An item with this name is already in your vault, so this row is not ticked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete the</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to generate a shareable link for this </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to generate a shareable link for this item?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the item:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below is the shareable link for </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below is the shareable link for this item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bring your logins along</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brom with us!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv *.CSV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Capitals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Master Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking your master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the items to import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose where you will read the key from.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chrome has no saved logins on this computer that Quenlock could read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click a login&apos;s website in the list to open it and fill in your password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Complete your account details to finish adding this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm your master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy your e-mail address and your new-device key on paper and keep it somewhere safe. With them and your Master Password you can open your account on a new device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create account with provided email and password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not log in with provided email and password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Backup Kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create your account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating your account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Credit Card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting the note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Diagnostic information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download GIF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag and drop your CSV file here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop it!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop your CSV file here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Your New Device Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your Master Password to finish adding this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your master password again to show the key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your master password to show your New Device Key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Fill and Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filled and Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>First you&apos;ll need to export a CSV file from your old password manager.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generate a password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generated password –</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generated password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get Backup Kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Got It</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr! Quenlock doesn&apos;t have permission to use the camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr? Can you double check your internet connection. Seems like you&apos;re offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr? That email doesn&apos;t look quite right!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grrr. Can you make sure there are headers in the first row of your CSV?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr… Passwords don&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr… You&apos;ll need a master password at least 8 characters long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr… You&apos;ll need a valid email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grr… You&apos;ll need a valid new device key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold the QR code up to the camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I accept the </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I accept the terms of service and privacy policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I don&apos;t have access to these</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I have kept it safe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import from Chrome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import from another password manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing your items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing your items… %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing your items…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In Quenlock on the other computer, choose to use an existing account and enter these details:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In Quenlock on your phone or tablet, choose to log in with the camera and point it at this code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install the Browser Extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It joins this computer to your account, once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It&apos;s not right! Go back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Item details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items to import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep your backup kit safe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Modified: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock after a period of inactivity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock after</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock when the Quenlock window is closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock when the computer sleeps or the screen locks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>Log In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logging in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looks like a change has been made to your account, you’ll need to log in again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make your backup kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Making the link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Most password managers export a CSV file from their settings or their File menu.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move this window over the code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving the note to the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving to the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Backup Kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Credit Card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Device Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Secure Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New device key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New device key, part %1 of 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New-device key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No PDF viewer opened the backup kit. Install one and try again, or write the details down instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No QR code found yet. Hold the code steady in the middle of the picture, in good light.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No camera is connected. Add the key without camera instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No camera was found on this computer. Type the New Device Key instead: Quenlock on your other device shows it as text too.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No item selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No logins to import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Synced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was imported: %1 Try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On the computer where you use Quenlock, choose Add a New Device in the menu, then enter the key it shows below:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On your new device, choose to scan the new-device key and hold this code in front of the camera. Or type the e-mail address and the key shown above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On your phone or tablet, open Quenlock and choose to add a new device. Then hold the QR code it shows up to this computer&apos;s camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once you have printed it, keep the page where you keep other important papers. Anyone who finds it still needs your Master Password to open your vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One-Time Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only your Master Password opens it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops, something has gone wrong. Your Master Password has not been changed: the current one still opens your vault. Please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops, something has gone wrong. Your email address has not been changed. Please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Quenlock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open and print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open my vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password Generator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password strength</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission needed to scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please provide a name for new login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Post text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put Quenlock in your browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QR code of your New Device Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock Backup Kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock can take the logins Chrome saved on this computer, or a file exported from another password manager. You review them before anything is added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock may not use this camera. Choose another camera, or add the key without camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quenlock&apos;s helper is not answering.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Quenlock</source>
        <translation>Quenlock beenden</translation>
    </message>
    <message>
        <source>Rawr! An error occurred while logging you in. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawr! Something went wrong, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawr! That email is already taken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawr! That email, password and device key do not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawr! That isn&apos;t your master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawr… You’ll need to accept those wonderful terms of service to continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rawwr!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading your file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember this login?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report Broken Autofill</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report a Problem</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring the note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reveal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving the note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan QR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan the QR code with this computer&apos;s camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan this code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanning QR codes needs permission to record the screen, which this desktop did not give. Allow screen sharing for this program in the system settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select your exported CSV file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Feedback…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent with your message, so we can find the problem:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Separator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Quenlock with your friends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Your Brom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share on Facebook</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share on Twitter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share this </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share this achievement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share video %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share your achievements with friends!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shareable link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed in as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong while trying to scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, this item exceeds the maximum character limit (5000) and will only be partially imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, your Brom doesn&apos;t like this file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start the Quenlock helper when you log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take me there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That doesn&apos;t look quite right, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PDF is removed from this device when you leave this step.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup kit could not be made. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera stopped working. Choose another camera, or add the key without camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The helper keeps your vault ready for your browsers, also while this window is closed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The importer could not make the items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The items could not be encrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The login could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new-device key or the e-mail address could not be read. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault could not store the items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This QR code does not hold a New Device Key. Show the QR code that Quenlock on your other device shows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This QR code holds no valid New Device Key. Show the QR code that Quenlock on your other device shows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This QR code&apos;s e-mail address cannot be used. Show the QR code that Quenlock on your other device shows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer has no camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This item could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This item will be moved to the Trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This text is sent with your report; you may change or remove it:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip: fill in a login in one step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two-step code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type it once more, to be sure it is the one you meant.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type the key instead</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type this on your other computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Login?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update existing login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Achievements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What went wrong?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What would you like to tell us?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where is your New Device Key?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Which device are you adding?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With the extension your browser fills in your logins and saves the new ones.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With this page you can add a new device to your account. Print it and keep it somewhere safe.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Words</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to save these changes?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write down your backup kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write it down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You will need:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re all set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Master Password is not on this page, and never should be. Without it nobody can open your vault, not even with this page.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account is made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account was created, but its vault could not be made on this computer. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account was created, but logging in to it failed. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your backup kit holds your e-mail address and your new-device key. If you lose this device, everything you need to open your account on a new one is the kit and your Master Password. Without both, getting back into your account is impossible: we never know your data, including your Master Password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback could not be sent: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback was not sent. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your master password is the one password you will need to remember.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your user may not open this computer&apos;s camera. Ask for access to the video devices (the &quot;video&quot; group), log in again, and try once more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your vault is encrypted on this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>impossible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>including your Master Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or Browse for CSV file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>terms of service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the helper did not answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the item could not be encrypted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the item was not stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the vault could not be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the web service cannot be reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the web service refused it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the web service refused the request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• Another device where you are logged in to Quenlock, or your Backup Kit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• Your master password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Does this code match the one in %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable the Quenlock Extension on %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

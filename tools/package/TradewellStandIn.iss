; The Inno Setup package of the stand-in application, as the wizard downloads and
; runs it (silently, then found through its uninstall key). Compiled by
; build-package.sh; every value that differs per build comes in as a define:
;   AppVer      the application version (DisplayVersion of the uninstall key)
;   SourceExe   Windows path of the PrestaShop_Tradewell.exe to install
;   OutputBase  base name of the setup exe, without ".exe"

#ifndef AppVer
  #error Define AppVer (ISCC /DAppVer=3.0.0)
#endif
#ifndef SourceExe
  #error Define SourceExe (Windows path of PrestaShop_Tradewell.exe)
#endif
#ifndef OutputBase
  #error Define OutputBase (base name of the setup exe)
#endif

[Setup]
AppId={{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}
AppName=Tradewell for PrestaShop
AppVersion={#AppVer}
AppPublisher=Halvane
DefaultDirName={autopf}\Tradewell for PrestaShop
DefaultGroupName=Tradewell for PrestaShop
DisableProgramGroupPage=yes
DisableDirPage=yes
DisableReadyPage=yes
PrivilegesRequired=admin
RestartIfNeededByRun=no
AlwaysRestart=no
; The wizard closes the running application itself (message 1221) before it
; runs the package; Restart Manager would only slow a silent update down.
CloseApplications=no
OutputBaseFilename={#OutputBase}
Compression=lzma2/fast
SolidCompression=no
UninstallDisplayIcon={app}\PrestaShop_Tradewell.exe

[Files]
Source: "{#SourceExe}"; DestDir: "{app}"; Flags: ignoreversion

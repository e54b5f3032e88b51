<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>EventListModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>动作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>修改者</source>
        <translation>Changed by</translation>
    </message>
</context>
<context>
    <name>FilterBar</name>
    <message>
        <source>版本控制目录 (.git .svn .hg .bzr CVS)</source>
        <translation>Version control folders (.git .svn .hg .bzr CVS)</translation>
    </message>
    <message>
        <source>node_modules 目录</source>
        <translation>node_modules folders</translation>
    </message>
    <message>
        <source>编辑器的临时文件 (*.swp *~ .#* *.tmp)</source>
        <translation>Editors&apos; temporary files (*.swp *~ .#* *.tmp)</translation>
    </message>
    <message>
        <source>Office 的锁定和临时文件 (~$* .~lock.*#)</source>
        <translation>Office lock and temporary files (~$* .~lock.*#)</translation>
    </message>
    <message>
        <source>筛选:</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>输入文字只显示含有它的记录(时间、类型、动作或名称)</source>
        <translation>Show only rows containing this text</translation>
    </message>
    <message>
        <source>不分大小写;清空即显示全部记录。保存时总是写入全部记录</source>
        <translation>Case does not matter; clear it to show every row. Save always writes every row</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停列表的滚动;新记录照常记录和保存,继续时显示</source>
        <translation>Hold the list still; new rows are recorded and saved as usual and shown on Resume</translation>
    </message>
    <message>
        <source>排除...</source>
        <translation>Exclude...</translation>
    </message>
    <message>
        <source>编辑列表(&amp;E)...</source>
        <translation>&amp;Edit the list...</translation>
    </message>
    <message>
        <source>全部清除(&amp;C)</source>
        <translation>&amp;Clear all</translation>
    </message>
    <message>
        <source>不监视的文件和目录</source>
        <translation>Files and folders not watched</translation>
    </message>
    <message>
        <source>每行一个名称,* 代表任意多个字符,? 代表一个字符;
含 / 的名称按监视目录下的路径比较。
下次开始监视时生效。</source>
        <translation>One name per line; * stands for any characters, ? for one character;
a name with / is compared with the path below the watched folder.
Takes effect at the next Start.</translation>
    </message>
    <message>
        <source>排除 (%1)</source>
        <translation>Exclude (%1)</translation>
    </message>
    <message>
        <source>不监视的文件和目录:无</source>
        <translation>Files and folders not watched: none</translation>
    </message>
    <message>
        <source>不监视的文件和目录 (下次开始监视时生效):
</source>
        <translation>Files and folders not watched (from the next Start on):
</translation>
    </message>
</context>
<context>
    <name>QtDialogs</name>
    <message>
        <source>选择要监视的目录</source>
        <translation>Choose the folder to watch</translation>
    </message>
</context>
<context>
    <name>TFormTarvex</name>
    <message>
        <source>监视目录:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>选择要监视的目录</source>
        <translation>Choose the folder to watch</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>同时监视子目录</source>
        <translation>Watch subfolders too</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>开始监控当前设定的目录</source>
        <translation>Start watching the folder set above</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止监控当前设定的目录</source>
        <translation>Stop watching the folder set above</translation>
    </message>
    <message>
        <source>监视事件</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>其他...</source>
        <translation>More...</translation>
    </message>
    <message>
        <source>文件的创建/改名/删除</source>
        <translation>File created/renamed/deleted</translation>
    </message>
    <message>
        <source>文件或目录的创建日期更改</source>
        <translation>Creation date changed</translation>
    </message>
    <message>
        <source>目录的创建/改名/删除</source>
        <translation>Folder created/renamed/deleted</translation>
    </message>
    <message>
        <source>文件或目录最后修改日期改变</source>
        <translation>Last write date changed</translation>
    </message>
    <message>
        <source>文件或目录的属性更改</source>
        <translation>Attributes changed</translation>
    </message>
    <message>
        <source>文件或目录的安全设置更改</source>
        <translation>Security settings changed</translation>
    </message>
    <message>
        <source>文件大小更改</source>
        <translation>File size changed</translation>
    </message>
    <message>
        <source>文件或目录的最后访问日期更改</source>
        <translation>Last access date changed</translation>
    </message>
    <message>
        <source>自动保存监视记录</source>
        <translation>Keep a daily log</translation>
    </message>
    <message>
        <source>显示托盘图标</source>
        <translation>Show tray icon</translation>
    </message>
    <message>
        <source>记住最近选择</source>
        <translation>Keep choices</translation>
    </message>
    <message>
        <source>主页:</source>
        <translation>Home:</translation>
    </message>
    <message>
        <source>邮箱:</source>
        <translation>Mail:</translation>
    </message>
    <message>
        <source>清空(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>打开(&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Ctrl+Alt+M 组合键控制本程序隐藏/显示</source>
        <translation>Ctrl+Alt+M hides and shows this program</translation>
    </message>
    <message>
        <source>%1 已存在。
要替换它吗?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>正在读取目录树: %1 / %2 个目录</source>
        <translation>Reading the folder tree: %1 / %2 folders</translation>
    </message>
    <message>
        <source>未选择监视选项!</source>
        <translation>No kind of change is ticked!</translation>
    </message>
    <message>
        <source>您确认要退出目录监视软件?</source>
        <translation>Do you really want to quit the folder monitor?</translation>
    </message>
    <message>
        <source>同时写 JSON Lines 日志</source>
        <translation>Also write JSON Lines</translation>
    </message>
    <message>
        <source>每条记录另写一行 JSON 到 Log 目录下的 yyyyMMdd.jsonl, 供日志收集程序读取</source>
        <translation>Each row also as one JSON line in Log/yyyyMMdd.jsonl, for log shippers</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>%1 / %2 行</source>
        <translation>%1 / %2 rows</translation>
    </message>
    <message>
        <source>筛选中... </source>
        <translation>Filtering... </translation>
    </message>
    <message>
        <source>已暂停, 新记录 %1 条  </source>
        <translation>Paused, %1 new rows  </translation>
    </message>
    <message>
        <source>无法建立文件夹 &quot;%1&quot;: %2
设置和日志将无法保存。</source>
        <translation>Cannot make the folder &quot;%1&quot;: %2
Settings and logs cannot be saved.</translation>
    </message>
    <message>
        <source>无法监视此目录: 它的名字含有系统代码页无法表示的字符。
%1</source>
        <translation>Cannot watch this folder: its name has characters that the system code page cannot hold.
%1</translation>
    </message>
    <message>
        <source>找不到帮助文件 &quot;%1&quot;。</source>
        <translation>Help file &quot;%1&quot; not found.</translation>
    </message>
    <message>
        <source>显示修改者 (程序和用户)</source>
        <translation>Show who changed it</translation>
    </message>
    <message>
        <source>在列表中显示每个变化是哪个程序、哪个用户做的 (Linux, 需要管理员密码); 不写入日志文件</source>
        <translation>Shows in the list which program and which user made each change (Linux, asks for the administrator's password); not written to the log files</translation>
    </message>
    <message>
        <source>修改者: 正在启动助手 (可能要输入管理员密码)</source>
        <translation>Changed by: starting the helper (the administrator's password may be asked for)</translation>
    </message>
    <message>
        <source>修改者: 助手在监听, 已知 %1 个目录</source>
        <translation>Changed by: the helper is listening, %1 folders known</translation>
    </message>
    <message>
        <source>修改者: 助手在监听, 已知 %1 个目录; 系统队列溢出 %2 次, 其间的变化没有修改者</source>
        <translation>Changed by: the helper is listening, %1 folders known; the system's queue overflowed %2 times, changes meanwhile have no maker</translation>
    </message>
    <message>
        <source>修改者: 不可用</source>
        <translation>Changed by: not available</translation>
    </message>
    <message>
        <source>修改者: 不可用, 当前用户无权读取此目录</source>
        <translation>Changed by: not available, your user may not read this folder</translation>
    </message>
    <message>
        <source>修改者: 不可用, 此目录的文件系统不报告修改者 (如 FUSE, overlayfs)</source>
        <translation>Changed by: not available, this folder's file system does not report makers (such as FUSE, overlayfs)</translation>
    </message>
    <message>
        <source>修改者: 不可用, 此系统不报告修改者</source>
        <translation>Changed by: not available, this system does not report makers</translation>
    </message>
    <message>
        <source>修改者: 助手已结束</source>
        <translation>Changed by: the helper has ended</translation>
    </message>
    <message>
        <source>正在监视目录树: %1 / %2 个目录</source>
        <translation>Watching the folder tree: %1 / %2 folders</translation>
    </message>
    <message>
        <source>找不到目录 &quot;%1&quot;。</source>
        <translation>Folder &quot;%1&quot; not found.</translation>
    </message>
    <message>
        <source>输入或粘贴要监视的目录, 或把文件夹拖到窗口上; 双击显示目录选择对话框</source>
        <translation>Type or paste the folder to watch, or drop a folder on the window; double-click to choose one</translation>
    </message>
    <message>
        <source>最近监视的目录</source>
        <translation>Recent folders</translation>
    </message>
    <message>
        <source>开始监视时，清空以前记录</source>
        <translation>Clear the list on Start</translation>
    </message>
    <message>
        <source>复制(&amp;Y)</source>
        <translation>Cop&amp;y</translation>
    </message>
    <message>
        <source>打开所在的文件夹(&amp;F)</source>
        <translation>Open containing &amp;folder</translation>
    </message>
    <message>
        <source>只显示此名称(&amp;N)</source>
        <translation>Show only this &amp;name</translation>
    </message>
    <message>
        <source>不监视此名称(&amp;X)</source>
        <translation>E&amp;xclude this name</translation>
    </message>
    <message>
        <source>无法打开 &quot;%1&quot;。</source>
        <translation>Cannot open &quot;%1&quot;.</translation>
    </message>
</context>
<context>
    <name>TarvexTrayIcon</name>
    <message>
        <source>显示(&amp;S)</source>
        <translation>&amp;Show</translation>
    </message>
    <message>
        <source>退出(&amp;E)</source>
        <translation>E&amp;xit</translation>
    </message>
</context>
</TS>
